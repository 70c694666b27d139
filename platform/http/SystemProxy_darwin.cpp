// macOS's network settings for proxies, read into plain values; what they mean for a request is
// decided in SystemProxy.cpp. Written from Apple's documentation of SCDynamicStoreCopyProxies
// and of the SystemConfiguration proxy keys (kSCPropNetProxies…), and of CoreFoundation's
// CFDictionary, CFNumber, CFString and CFArray; compiled by scripts/check-darwin-build, run by
// no machine of ours.
#include <CoreFoundation/CoreFoundation.h>
#include <SystemConfiguration/SystemConfiguration.h>

#include <vector>

#include "platform/http/SystemProxy.h"

namespace zandrel::http {
namespace {

// A value of the dictionary, if it is there and of the type asked for.
CFTypeRef ValueOfType(CFDictionaryRef dictionary, CFStringRef key, CFTypeID type) {
    const CFTypeRef value = CFDictionaryGetValue(dictionary, key);
    return value && CFGetTypeID(value) == type ? value : nullptr;
}

std::optional<int> Number(CFDictionaryRef dictionary, CFStringRef key) {
    const auto number = static_cast<CFNumberRef>(ValueOfType(dictionary, key, CFNumberGetTypeID()));
    int value = 0;
    if (!number || !CFNumberGetValue(number, kCFNumberIntType, &value)) return std::nullopt;
    return value;
}

QString Text(CFStringRef string) {
    const CFIndex length = CFStringGetLength(string);
    std::vector<UniChar> characters(static_cast<size_t>(length));
    CFStringGetCharacters(string, CFRangeMake(0, length), characters.data());
    return QString(reinterpret_cast<const QChar*>(characters.data()), length);
}

QString Text(CFDictionaryRef dictionary, CFStringRef key) {
    const auto string = static_cast<CFStringRef>(ValueOfType(dictionary, key, CFStringGetTypeID()));
    return string ? Text(string) : QString();
}

}  // namespace

SystemProxySettings ReadSystemProxySettings() {
    SystemProxySettings settings;
    // A temporary session of the dynamic store; NULL back when no proxy settings are defined.
    const CFDictionaryRef proxies = SCDynamicStoreCopyProxies(nullptr);
    if (!proxies) return settings;
    settings.httpsEnabled = Number(proxies, kSCPropNetProxiesHTTPSEnable).value_or(0) != 0;
    settings.httpsHost = Text(proxies, kSCPropNetProxiesHTTPSProxy);
    settings.httpsPort = Number(proxies, kSCPropNetProxiesHTTPSPort);
    settings.excludeSimpleHostnames =
        Number(proxies, kSCPropNetProxiesExcludeSimpleHostnames).value_or(0) != 0;
    if (const auto list = static_cast<CFArrayRef>(
            ValueOfType(proxies, kSCPropNetProxiesExceptionsList, CFArrayGetTypeID()))) {
        for (CFIndex i = 0, count = CFArrayGetCount(list); i < count; ++i) {
            const CFTypeRef entry = CFArrayGetValueAtIndex(list, i);
            if (entry && CFGetTypeID(entry) == CFStringGetTypeID()) {
                settings.exceptions << Text(static_cast<CFStringRef>(entry));
            }
        }
    }
    if (Number(proxies, kSCPropNetProxiesProxyAutoConfigEnable).value_or(0) != 0) {
        settings.autoConfigUrl = Text(proxies, kSCPropNetProxiesProxyAutoConfigURLString);
        if (settings.autoConfigUrl.isEmpty()) settings.autoConfigUrl = QStringLiteral("(no URL)");
    }
    CFRelease(proxies);
    return settings;
}

}  // namespace zandrel::http
