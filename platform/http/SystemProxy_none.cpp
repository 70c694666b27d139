// Systems other than macOS: the proxy is the environment's alone (https_proxy and its kin);
// there are no network settings of the system's for the program to read.
#include "platform/http/SystemProxy.h"

namespace zandrel::http {

SystemProxySettings ReadSystemProxySettings() { return {}; }

}  // namespace zandrel::http
