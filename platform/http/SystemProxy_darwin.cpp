// macOS's network settings for proxies, and the answer of their auto-configuration script, read
// into plain values; what they mean for a request is decided in ProxyChoice.cpp. Written from
// Apple's documentation of SCDynamicStoreCopyProxies and of the SystemConfiguration proxy keys
// (kSCPropNetProxies…), of CFNetwork's CFNetworkCopyProxiesForURL,
// CFNetworkExecuteProxyAutoConfigurationURL and its proxy keys (kCFProxy…), and of
// CoreFoundation's CFDictionary, CFNumber, CFString, CFArray, CFURL, CFError and CFRunLoop;
// compiled by scripts/check-darwin-build, run by no machine of ours.
#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CFError.h>
#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CFStream.h>
#include <CoreFoundation/CFURL.h>
#include <CoreFoundation/CoreFoundation.h>
#include <SystemConfiguration/SystemConfiguration.h>

#include <QScopeGuard>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/http/AutoConfigWait.h"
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

// One proxy dictionary of CFNetwork's answer, as a plain entry.
AutoConfigEntry EntryOf(CFDictionaryRef proxy) {
    AutoConfigEntry entry;
    entry.host = Text(proxy, kCFProxyHostNameKey);
    entry.port = Number(proxy, kCFProxyPortNumberKey);
    const auto type =
        static_cast<CFStringRef>(ValueOfType(proxy, kCFProxyTypeKey, CFStringGetTypeID()));
    if (type && CFEqual(type, kCFProxyTypeNone)) {
        entry.type = AutoConfigEntry::Type::Direct;
    } else if (type && (CFEqual(type, kCFProxyTypeHTTP) || CFEqual(type, kCFProxyTypeHTTPS))) {
        // For an https URL both mean a proxy that tunnels with CONNECT over plain HTTP.
        entry.type = AutoConfigEntry::Type::HttpProxy;
    } else if (type && CFEqual(type, kCFProxyTypeSOCKS)) {
        entry.type = AutoConfigEntry::Type::Socks;
    } else {
        entry.type = AutoConfigEntry::Type::Other;
        entry.typeName = type ? Text(type) : QStringLiteral("(none)");
    }
    return entry;
}

std::vector<AutoConfigEntry> EntriesOf(CFArrayRef proxies) {
    std::vector<AutoConfigEntry> entries;
    for (CFIndex i = 0, count = CFArrayGetCount(proxies); i < count; ++i) {
        const CFTypeRef proxy = CFArrayGetValueAtIndex(proxies, i);
        if (proxy && CFGetTypeID(proxy) == CFDictionaryGetTypeID()) {
            entries.push_back(EntryOf(static_cast<CFDictionaryRef>(proxy)));
        }
    }
    return entries;
}

CFURLRef CreateUrl(const QByteArray& encoded) {
    return CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(encoded.constData()),
                                encoded.size(), kCFStringEncodingUTF8, nullptr);
}

// CFNetwork's callback, on the main thread's run loop while the attempt waits: the answer is
// read into plain values before it returns, so nothing of CFNetwork's is kept.
void ScriptDone(void* client, CFArrayRef proxies, CFErrorRef error) {
    try {
        AutoConfigAnswer answer;
        if (proxies) {
            answer.ran = true;
            answer.entries = EntriesOf(proxies);
        } else {
            answer.problem = QStringLiteral("the script could not be fetched or run");
            if (error) {
                if (const CFStringRef description = CFErrorCopyDescription(error)) {
                    answer.problem += QStringLiteral(": ") + Text(description);
                    CFRelease(description);
                }
            }
        }
        AutoConfigWait::Answer(client, std::move(answer));
    } catch (...) {
        // Out of memory: no answer is given, and the wait ends at its limit.
    }
}

// Fetches and runs the script at `script` for `target`, for at most `limit`. CFNetwork does it
// on a run-loop source scheduled on the main thread's run loop in the common modes, which Qt's
// event dispatcher runs while the attempt's loop sleeps (and in a nested loop too); the answer is
// waited for there, under the attempt's deadline, the application serving its events and
// painting meanwhile. However the wait ends, the source is removed and invalidated first, so
// that an answer that comes later calls nothing back.
AutoConfigAnswer Execute(CFURLRef script, CFURLRef target, Attempt& attempt,
                         std::chrono::milliseconds limit) {
    AutoConfigWait wait;
    CFStreamClientContext context{0, wait.Info(), &AutoConfigWait::Retain, &AutoConfigWait::Release,
                                  nullptr};
    const CFRunLoopSourceRef source =
        CFNetworkExecuteProxyAutoConfigurationURL(script, target, &ScriptDone, &context);
    if (!source) return {.problem = QStringLiteral("CFNetwork did not start the script")};
    const CFRunLoopRef mainLoop = CFRunLoopGetMain();
    CFRunLoopAddSource(mainLoop, source, kCFRunLoopCommonModes);
    const auto stop = qScopeGuard([&] {
        CFRunLoopRemoveSource(mainLoop, source, kCFRunLoopCommonModes);
        CFRunLoopSourceInvalidate(source);
        CFRelease(source);
    });
    return wait.Await(attempt, limit);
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
    settings.socksEnabled = Number(proxies, kSCPropNetProxiesSOCKSEnable).value_or(0) != 0;
    settings.socksHost = Text(proxies, kSCPropNetProxiesSOCKSProxy);
    settings.socksPort = Number(proxies, kSCPropNetProxiesSOCKSPort);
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
    }
    settings.autoDiscovery =
        Number(proxies, kSCPropNetProxiesProxyAutoDiscoveryEnable).value_or(0) != 0;
    CFRelease(proxies);
    return settings;
}

AutoConfigAnswer RunAutoConfig(const QUrl& url, const SystemProxySettings& settings,
                               Attempt& attempt, std::chrono::milliseconds limit) {
    // What is created or copied here is released however the wait for a script ends: at the
    // attempt's deadline, or as the application quits, it ends in an exception.
    const CFURLRef target = CreateUrl(url.toEncoded());
    if (!target) return {.problem = QStringLiteral("the service's URL is no CFURL")};
    const auto releaseTarget = qScopeGuard([target] { CFRelease(target); });
    if (!settings.autoConfigUrl.isEmpty()) {
        // The URL as the settings hold it, percent-encoded where it needs to be.
        const CFURLRef script = CreateUrl(QUrl(settings.autoConfigUrl).toEncoded());
        if (!script) return {.problem = QStringLiteral("the settings' PAC URL is no URL")};
        const auto releaseScript = qScopeGuard([script] { CFRelease(script); });
        return Execute(script, target, attempt, limit);
    }
    const CFDictionaryRef proxies = SCDynamicStoreCopyProxies(nullptr);
    if (!proxies) return {.problem = QStringLiteral("the network settings could not be read")};
    const auto releaseProxies = qScopeGuard([proxies] { CFRelease(proxies); });
    // Discovery: CFNetwork answers for the URL from the settings, naming the script it found as
    // an entry of its own, which is then run; its other entries count as they are.
    const CFArrayRef found = CFNetworkCopyProxiesForURL(target, proxies);
    if (!found) return {.problem = QStringLiteral("discovery found nothing")};
    const auto releaseFound = qScopeGuard([found] { CFRelease(found); });
    AutoConfigAnswer answer{.ran = true};
    for (CFIndex i = 0, count = CFArrayGetCount(found); i < count; ++i) {
        const auto proxy = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(found, i));
        if (!proxy || CFGetTypeID(proxy) != CFDictionaryGetTypeID()) continue;
        const auto type =
            static_cast<CFStringRef>(ValueOfType(proxy, kCFProxyTypeKey, CFStringGetTypeID()));
        const auto script =
            static_cast<CFURLRef>(CFDictionaryGetValue(proxy, kCFProxyAutoConfigurationURLKey));
        if (!type || !CFEqual(type, kCFProxyTypeAutoConfigurationURL) || !script) {
            answer.entries.push_back(EntryOf(proxy));
            continue;
        }
        AutoConfigAnswer ran = Execute(script, target, attempt, limit);
        if (!ran.ran) return ran;
        answer.entries.insert(answer.entries.end(), ran.entries.begin(), ran.entries.end());
    }
    return answer;
}

}  // namespace zandrel::http
