#include "demo/DemoService.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "platform/text/HexDigit.h"

namespace zandrel::demo {
namespace {

using httpsserver::RecordedRequest;
using httpsserver::RequestContext;
using httpsserver::ScriptedReply;

constexpr char kRealm[] = "Zandrel demo service";

std::string DecodeFormPart(std::string_view part) {
    std::string result;
    result.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '+') {
            result += ' ';
        } else if (c == '%' && i + 2 < part.size() && HexDigitValue(part[i + 1]) >= 0 &&
                   HexDigitValue(part[i + 2]) >= 0) {
            result +=
                static_cast<char>(HexDigitValue(part[i + 1]) * 16 + HexDigitValue(part[i + 2]));
            i += 2;
        } else {
            result += c;
        }
    }
    return result;
}

// Bytes from the network as one log token: printable ASCII as it is, anything else as \xNN,
// so that a crafted user name or address cannot forge or break a log line.
std::string LogToken(std::string_view text) {
    if (text.empty()) return "-";
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f && c != '\\') {
            result += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            result += escaped;
        }
    }
    return result;
}

// A JSON string of well-formed UTF-8 (invalid bytes become U+FFFD).
std::string JsonString(const std::string& text) {
    const QByteArray utf8 =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8();
    std::string result = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (byte < 0x20) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result + "\"";
}

ScriptedReply StatusText(int status, const std::string& text) {
    return ScriptedReply(status, "{\"status-text\":" + JsonString(text) + "}",
                         {{"Content-Type", "application/json; charset=utf-8"}});
}

ScriptedReply PlainText(int status, std::string text, httpsserver::HeaderList extra = {}) {
    extra.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return ScriptedReply(status, std::move(text), std::move(extra));
}

bool IsFormBody(const RecordedRequest& request) {
    std::string type = request.Header("Content-Type");
    type = type.substr(0, type.find(';'));
    type.erase(
        std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }),
        type.end());
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return type == "application/x-www-form-urlencoded";
}

std::optional<std::string> VpnAddress(const RecordedRequest& request) {
    if (request.method != "POST" || request.path != "/vpn-sessions") return std::nullopt;
    for (const auto& [name, value] : DecodeForm(request.body)) {
        if (name == "vpn-ip-addr") return value;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> DecodeForm(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> fields;
    while (!body.empty()) {
        const std::size_t amp = body.find('&');
        const std::string_view sequence = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        if (sequence.empty()) continue;
        const std::size_t eq = sequence.find('=');
        const std::string_view name = sequence.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
        fields.emplace_back(DecodeFormPart(name), DecodeFormPart(value));
    }
    return fields;
}

DemoService::DemoService(DemoOptions options)
    : options_(std::move(options)), server_([this] {
          httpsserver::HttpsServer::Options o;
          o.port = options_.port;
          o.recordRequests = false;
          // A body longer than the server's limit (64 KiB, far more than a drop's form) is
          // refused before it is read.
          o.requestDeadline = options_.requestDeadline;
          o.idleWait = options_.idleWait;
          o.connectionLife = options_.connectionLife;
          o.requestsPerConnection = options_.requestsPerConnection;
          o.workers = options_.workers;
          o.handler = [this](const RecordedRequest& request,
                             const RequestContext& context) -> std::optional<ScriptedReply> {
              // Nothing is answered before the account is in force.
              if (!ready_) return PlainText(503, "Starting");
              if (request.path == "/myip") {
                  if (request.method != "GET")
                      return PlainText(405, "Method not allowed", {{"Allow", "GET"}});
                  return PlainText(200, context.peerAddress);
              }
              if (request.path == "/vpn-sessions") {
                  if (request.method != "POST")
                      return PlainText(405, "Method not allowed", {{"Allow", "POST"}});
                  if (!IsFormBody(request))
                      return StatusText(415, "Expected an application/x-www-form-urlencoded body");
                  const std::optional<std::string> address = VpnAddress(request);
                  if (!address) return StatusText(400, "No vpn-ip-addr given");
                  const auto& sessions = options_.sessions;
                  if (std::find(sessions.begin(), sessions.end(), *address) == sessions.end()) {
                      return StatusText(403, "No VPN session for " + *address);
                  }
                  return StatusText(200, "VPN session for " + *address + " terminated");
              }
              return PlainText(404, "Not found");
          };
          o.observer = [this](const RecordedRequest& request, const RequestContext& context,
                              int status) {
              ++requests_;
              if (!options_.log) return;
              // Never the password nor the Authorization header: only the name it claims.
              std::string line = LogToken(context.peerAddress) + " " + LogToken(request.method) +
                                 " " + LogToken(request.path) + " " + std::to_string(status) +
                                 " user=" + LogToken(context.user) +
                                 " tls=" + std::to_string(context.connection);
              if (const auto address = VpnAddress(request))
                  line += " vpn-ip-addr=" + LogToken(*address);
              options_.log(line);
          };
          return o;
      }()) {
    server_.RequireAuth("/vpn-sessions", options_.auth, kRealm, options_.user, options_.password);
    ready_ = true;
}

}  // namespace zandrel::demo
