// Systems other than macOS: the proxy is the environment's alone (https_proxy and its kin);
// there are no network settings of the system's for the program to read, and no
// auto-configuration script to run.
#include "platform/http/SystemProxy.h"

namespace zandrel::http {

SystemProxySettings ReadSystemProxySettings() { return {}; }

AutoConfigAnswer RunAutoConfig(const QUrl&, const SystemProxySettings&, Attempt&,
                               std::chrono::milliseconds) {
    return {.problem = QStringLiteral("this system runs no proxy auto-configuration")};
}

}  // namespace zandrel::http
