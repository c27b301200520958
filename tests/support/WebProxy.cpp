#include "WebProxy.h"

namespace testing_server {

WebProxy::WebProxy()
#ifdef _WIN32
    : process_(std::make_unique<ControlledProcess>("{\"web_proxy\": []}")) {
#else
    : process_(std::make_unique<ControlledProcess>("web_proxy.py", std::vector<std::string>{"--quiet", "--stop-on-stdin-eof"})) {
#endif
  port_ = static_cast<int>(process_->Ready()["proxy"].Integer());
  error_ = port_ ? "" : process_->Ready()["error"].String();
  if (!port_ && error_.empty()) error_ = "web_proxy.py did not start";
}

WebProxy::~WebProxy() = default;

}  // namespace testing_server
