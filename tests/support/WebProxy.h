// tinyproxy as an office's web-only proxy (tests/peers/web_proxy.py): plain HTTP requests are
// passed on, CONNECT only to port 443. Started for a test, stopped when the object goes; on
// Windows through the launcher, as the test server is.
#pragma once

#include <memory>
#include <string>

#include "ControlledProcess.h"

namespace testing_server {

class WebProxy {
 public:
  WebProxy();
  ~WebProxy();
  WebProxy(const WebProxy&) = delete;
  WebProxy& operator=(const WebProxy&) = delete;

  // 0 when it did not start; Error() then says why.
  int Port() const { return port_; }
  std::string Error() const { return error_; }

 private:
  std::unique_ptr<ControlledProcess> process_;
  int port_ = 0;
  std::string error_;
};

}  // namespace testing_server
