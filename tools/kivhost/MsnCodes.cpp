/*
 * Translates between the numbers and short codes of the MSN protocol, and explains error numbers
 * found in notice texts. The code arrays are indexed by the number itself, so parsing returns a
 * position and printing reads that position back. Unknown numbers print as "?" and the number,
 * while unknown codes and errors give nothing.
 */
#include "MsnCodes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>

namespace kivhost {

namespace {

// The position is the value: FLN is 0, NLN 1, HDN 8. An insertion in the middle would renumber the
// codes after it.
constexpr std::array<const char*, 9> StatusCodes = {"FLN", "NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN"};
constexpr std::array<const char*, 4> ListCodes = {"FL", "RL", "AL", "BL"};

// Case is ignored but the whole code must match: "nln" gives 1 in StatusCodes, "NL" nothing.
template <size_t N>
std::optional<uint32_t> Find(const std::array<const char*, N>& codes, std::string code) {
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  for (size_t i = 0; i < N; ++i)
    if (code == codes[i]) return static_cast<uint32_t>(i);
  return std::nullopt;
}

// The plug-in shows these with a Japanese text that says little, or with the server's symbolic name.
const std::map<int, const char*> ServerErrors = {
    {201, "a parameter the server did not take, such as a malformed sign-in name"},
    {205, "no such account on the server"},
    {208, "the sign-in name is not valid"},
    {215, "already on that list"},
    {216, "not on that list"},
    {217, "the contact is offline or unknown"},
    {280, "the server could not open a chat (switchboard)"},
    {281, "the server could not hand the account to a notification server"},
    {540, "the challenge answer was refused: check ProductId and ProductKey"},
    {600, "the server is busy"},
    {601, "the server is not available"},
    {710, "the server refused the client version (CVR)"},
    {713, "too many requests in a short time"},
    {715, "the server did not expect that command now"},
    {911, "wrong sign-in name or password"},
    {913, "not possible while appearing offline"},
    {920, "the server accepts no new accounts"},
    {924, "the account's e-mail address is not verified"},
};
const std::map<int, const char*> SocketErrors = {
    {10051, "the network is unreachable"},  {10054, "the peer reset the connection"},
    {10060, "the connection timed out"},    {10061, "the connection was refused: is the server running, is the port right?"},
    {10065, "the host is unreachable"},     {11001, "the host name was not found"},
};

}  // namespace

// The prefix must open the text: "Protocol Error #911" gives "911: wrong sign-in name or
// password".
std::optional<std::string> ExplainError(const std::string& noticeText) {
  for (const auto& [prefix, table] : {std::pair{"Protocol Error #", &ServerErrors}, {"Socket Error #", &SocketErrors}}) {
    if (noticeText.rfind(prefix, 0) != 0) continue;
    // At most six digits are read, which keeps stoi within int. For "Socket Error #10061", at is
    // 14 and end 19.
    size_t at = std::strlen(prefix), end = at;
    while (end < noticeText.size() && end < at + 6 && std::isdigit(static_cast<unsigned char>(noticeText[end]))) ++end;
    // stoi would throw on an empty string.
    if (end == at) return std::nullopt;
    auto it = table->find(std::stoi(noticeText.substr(at, end - at)));
    if (it == table->end()) return std::nullopt;
    return std::to_string(it->first) + ": " + it->second;
  }
  return std::nullopt;
}

// 2 gives "BSY", 9 gives "?9" and -1 gives "?-1".
std::string StatusCode(int32_t status) {
  if (status >= 0 && size_t(status) < StatusCodes.size()) return StatusCodes[size_t(status)];
  return "?" + std::to_string(status);
}

std::optional<uint32_t> ParseStatus(const std::string& code) { return Find(StatusCodes, code); }

// The type is unsigned, so the upper bound is enough: 4 gives "?4".
std::string ListCode(uint32_t listType) {
  return listType < ListCodes.size() ? ListCodes[listType] : "?" + std::to_string(listType);
}

std::optional<uint32_t> ParseList(const std::string& code) { return Find(ListCodes, code); }

}  // namespace kivhost
