#include "tests/platform/http/darwin/FakeKeychain.h"

#include <memory>

namespace zandrel::test::fake {
namespace {

enum class Kind {
    String,
    Data,
    Number,
    Boolean,
    Array,
    Dictionary,
    Certificate,
    Policy,
    Allocator
};

struct Object {
    Kind kind = Kind::String;
    int references = 1;
    bool constant = false;
    std::u16string text;
    QByteArray bytes;
    std::int64_t number = 0;
    std::vector<const Object*> items;                              // an array's, owned
    std::vector<std::pair<const Object*, const Object*>> entries;  // a dictionary's, owned
    const Object* properties = nullptr;                            // a policy's, owned
};

struct State {
    std::vector<std::unique_ptr<Object>> objects;  // every object made, kept until Forget
    std::map<std::string, std::unique_ptr<Object>> constants;
    Keychain keychain;
    std::map<std::string, int> calls;
    int live = 0;
    int misuses = 0;
};

State& The() {
    static State state;
    return state;
}

Object* Make(Kind kind) {
    State& state = The();
    state.objects.push_back(std::make_unique<Object>());
    state.objects.back()->kind = kind;
    ++state.live;
    return state.objects.back().get();
}

Object* Constant(Kind kind, const std::string& name) {
    auto& slot = The().constants[std::to_string(static_cast<int>(kind)) + name];
    if (!slot) {
        slot = std::make_unique<Object>();
        slot->kind = kind;
        slot->constant = true;
        slot->text = std::u16string(name.begin(), name.end());
    }
    return slot.get();
}

const Object* O(CFTypeRef value) { return static_cast<const Object*>(value); }

const Object* Expect(CFTypeRef value, Kind kind) {
    const Object* object = O(value);
    if (!object || object->kind != kind) {
        ++The().misuses;
        return nullptr;
    }
    return object;
}

CFTypeRef Retain(CFTypeRef value) {
    if (value && !O(value)->constant) ++const_cast<Object*>(O(value))->references;
    return value;
}

void Release(CFTypeRef value) {
    State& state = The();
    auto* object = const_cast<Object*>(O(value));
    if (!object || object->references <= 0) {
        ++state.misuses;
        return;
    }
    if (object->constant) return;
    if (--object->references > 0) return;
    --state.live;
    for (const Object* item : object->items) Release(item);
    for (const auto& [key, entry] : object->entries) {
        Release(key);
        Release(entry);
    }
    if (object->properties) Release(object->properties);
}

bool Equal(CFTypeRef a, CFTypeRef b) {
    if (a == b) return true;
    if (!a || !b || O(a)->kind != O(b)->kind) return false;
    if (O(a)->kind == Kind::String) return O(a)->text == O(b)->text;
    if (O(a)->kind == Kind::Number) return O(a)->number == O(b)->number;
    return false;
}

CFTypeRef Lookup(CFTypeRef dictionary, CFTypeRef key) {
    const Object* d = Expect(dictionary, Kind::Dictionary);
    if (!d) return nullptr;
    for (const auto& [k, v] : d->entries) {
        if (Equal(k, key)) return v;
    }
    return nullptr;
}

void Count(const char* call) { ++The().calls[call]; }

}  // namespace

CFTypeRef String(const char* text) {
    Object* object = Make(Kind::String);
    const std::string s(text);
    object->text = std::u16string(s.begin(), s.end());
    return object;
}

CFTypeRef Number(std::int64_t value) {
    Object* object = Make(Kind::Number);
    object->number = value;
    return object;
}

CFTypeRef Dictionary(const std::vector<std::pair<CFTypeRef, CFTypeRef>>& entries) {
    Object* object = Make(Kind::Dictionary);
    for (const auto& [key, value] : entries) object->entries.emplace_back(O(key), O(value));
    return object;
}

CFTypeRef Array(const std::vector<CFTypeRef>& items) {
    Object* object = Make(Kind::Array);
    for (CFTypeRef item : items) object->items.push_back(O(item));
    return object;
}

CFTypeRef Certificate(const QByteArray& der) {
    Object* object = Make(Kind::Certificate);
    object->bytes = der;
    return object;
}

CFTypeRef Policy(bool ssl) {
    Object* object = Make(Kind::Policy);
    object->properties = O(Dictionary(
        {{kSecPolicyOid, ssl ? Retain(kSecPolicyAppleSSL) : String("1.2.840.113635.100.1.8")}}));
    return object;
}

void Use(Keychain keychain) {
    State& state = The();
    state.keychain = std::move(keychain);
    state.calls.clear();
    state.misuses = 0;
}

int Forget() {
    State& state = The();
    for (Keychain::Domain& domain : state.keychain.domains) {
        for (const Keychain::Listed& listed : domain.listed) {
            Release(listed.item);
            if (listed.settings) Release(listed.settings);
        }
    }
    for (CFTypeRef item : state.keychain.found) Release(item);
    state.keychain = {};
    const int kept = state.live;
    state.live = 0;
    state.objects.clear();
    return kept;
}

const std::map<std::string, int>& Calls() { return The().calls; }
int Misuses() { return The().misuses; }

}  // namespace zandrel::test::fake

using namespace zandrel::test::fake;

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = reinterpret_cast<CFAllocatorRef>(
    zandrel::test::fake::Constant(zandrel::test::fake::Kind::Allocator, "default"));
const CFBooleanRef kCFBooleanTrue = reinterpret_cast<CFBooleanRef>(
    zandrel::test::fake::Constant(zandrel::test::fake::Kind::Boolean, "true"));

const void* FakeRetain(CFAllocatorRef, const void* value) {
    return zandrel::test::fake::Retain(value);
}
void FakeRelease(CFAllocatorRef, const void* value) { zandrel::test::fake::Release(value); }

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,       &FakeRetain, &FakeRelease,
                                                                nullptr, nullptr,     nullptr};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, &FakeRetain, &FakeRelease,
                                                                    nullptr, nullptr};

CFStringRef FakeConstantString(const char* text) {
    return reinterpret_cast<CFStringRef>(
        zandrel::test::fake::Constant(zandrel::test::fake::Kind::String, text));
}

const CFStringRef kSecPolicyAppleSSL = FakeConstantString("1.2.840.113635.100.1.3");
const CFStringRef kSecPolicyOid = FakeConstantString("SecPolicyOid");
const CFStringRef kSecClass = FakeConstantString("class");
const CFStringRef kSecClassCertificate = FakeConstantString("cert");
const CFStringRef kSecMatchLimit = FakeConstantString("m_Limit");
const CFStringRef kSecMatchLimitAll = FakeConstantString("m_LimitAll");
const CFStringRef kSecReturnRef = FakeConstantString("r_Ref");

CFTypeID CFGetTypeID(CFTypeRef cf) {
    return cf ? static_cast<CFTypeID>(static_cast<const zandrel::test::fake::Object*>(cf)->kind) + 1
              : 0;
}
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) { return zandrel::test::fake::Equal(cf1, cf2); }
void CFRelease(CFTypeRef cf) { zandrel::test::fake::Release(cf); }

CFTypeID CFArrayGetTypeID(void) { return static_cast<CFTypeID>(Kind::Array) + 1; }
CFIndex CFArrayGetCount(CFArrayRef theArray) {
    const auto* array = zandrel::test::fake::Expect(theArray, Kind::Array);
    return array ? static_cast<CFIndex>(array->items.size()) : 0;
}
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    const auto* array = zandrel::test::fake::Expect(theArray, Kind::Array);
    if (!array || idx < 0 || idx >= static_cast<CFIndex>(array->items.size())) {
        ++zandrel::test::fake::The().misuses;
        return nullptr;
    }
    return array->items[static_cast<size_t>(idx)];
}

CFTypeID CFDataGetTypeID(void) { return static_cast<CFTypeID>(Kind::Data) + 1; }
CFIndex CFDataGetLength(CFDataRef theData) {
    const auto* data = zandrel::test::fake::Expect(theData, Kind::Data);
    return data ? data->bytes.size() : 0;
}
const UInt8* CFDataGetBytePtr(CFDataRef theData) {
    const auto* data = zandrel::test::fake::Expect(theData, Kind::Data);
    return data ? reinterpret_cast<const UInt8*>(data->bytes.constData()) : nullptr;
}

CFTypeID CFDictionaryGetTypeID(void) { return static_cast<CFTypeID>(Kind::Dictionary) + 1; }
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    return zandrel::test::fake::Lookup(theDict, key);
}
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
    // Without the CFType callbacks the dictionary would not hold on to what it is given.
    if (keyCallBacks != &kCFTypeDictionaryKeyCallBacks ||
        valueCallBacks != &kCFTypeDictionaryValueCallBacks) {
        ++zandrel::test::fake::The().misuses;
    }
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
    for (CFIndex i = 0; i < numValues; ++i) {
        entries.emplace_back(zandrel::test::fake::Retain(keys[i]),
                             zandrel::test::fake::Retain(values[i]));
    }
    return static_cast<CFDictionaryRef>(zandrel::test::fake::Dictionary(entries));
}

CFTypeID CFNumberGetTypeID(void) { return static_cast<CFTypeID>(Kind::Number) + 1; }
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    const auto* n = zandrel::test::fake::Expect(number, Kind::Number);
    if (!n) return false;
    if (theType == kCFNumberSInt64Type) {
        *static_cast<std::int64_t*>(valuePtr) = n->number;
        return true;
    }
    if (theType == kCFNumberSInt32Type) {
        *static_cast<std::int32_t*>(valuePtr) = static_cast<std::int32_t>(n->number);
        return true;
    }
    return false;
}

CFTypeID CFStringGetTypeID(void) { return static_cast<CFTypeID>(Kind::String) + 1; }
CFIndex CFStringGetLength(CFStringRef theString) {
    const auto* s = zandrel::test::fake::Expect(theString, Kind::String);
    return s ? static_cast<CFIndex>(s->text.size()) : 0;
}
void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer) {
    const auto* s = zandrel::test::fake::Expect(theString, Kind::String);
    if (!s || range.location < 0 || range.location + range.length > CFStringGetLength(theString)) {
        ++zandrel::test::fake::The().misuses;
        return;
    }
    for (CFIndex i = 0; i < range.length; ++i) {
        buffer[i] = s->text[static_cast<size_t>(range.location + i)];
    }
}

OSStatus SecTrustSettingsCopyCertificates(SecTrustSettingsDomain domain, CFArrayRef* certArray) {
    Count("SecTrustSettingsCopyCertificates");
    const Keychain::Domain& d = The().keychain.domains[domain];
    if (d.status != errSecSuccess) return d.status;
    std::vector<CFTypeRef> items;
    for (const Keychain::Listed& listed : d.listed) items.push_back(Retain(listed.item));
    *certArray = static_cast<CFArrayRef>(Array(items));
    return errSecSuccess;
}

OSStatus SecTrustSettingsCopyTrustSettings(SecCertificateRef certRef, SecTrustSettingsDomain domain,
                                           CFArrayRef* trustSettings) {
    Count("SecTrustSettingsCopyTrustSettings");
    for (const Keychain::Listed& listed : The().keychain.domains[domain].listed) {
        if (listed.item != certRef) continue;
        if (listed.settingsStatus != errSecSuccess) return listed.settingsStatus;
        *trustSettings = static_cast<CFArrayRef>(Retain(listed.settings));
        return errSecSuccess;
    }
    return errSecItemNotFound;
}

CFTypeID SecCertificateGetTypeID(void) { return static_cast<CFTypeID>(Kind::Certificate) + 1; }
CFDataRef SecCertificateCopyData(SecCertificateRef certificate) {
    Count("SecCertificateCopyData");
    const auto* c = zandrel::test::fake::Expect(certificate, Kind::Certificate);
    if (!c) return nullptr;
    auto* data = zandrel::test::fake::Make(Kind::Data);
    data->bytes = c->bytes;
    return static_cast<CFDataRef>(static_cast<CFTypeRef>(data));
}

CFTypeID SecPolicyGetTypeID(void) { return static_cast<CFTypeID>(Kind::Policy) + 1; }
CFDictionaryRef SecPolicyCopyProperties(SecPolicyRef policyRef) {
    Count("SecPolicyCopyProperties");
    const auto* policy = zandrel::test::fake::Expect(policyRef, Kind::Policy);
    return policy ? static_cast<CFDictionaryRef>(Retain(policy->properties)) : nullptr;
}

OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result) {
    Count("SecItemCopyMatching");
    State& state = The();
    // The documented search for certificates, returned as references.
    if (!Equal(Lookup(query, kSecClass), kSecClassCertificate) ||
        Lookup(query, kSecReturnRef) != kCFBooleanTrue) {
        ++state.misuses;
        return errSecParam;
    }
    if (state.keychain.searchStatus != errSecSuccess) return state.keychain.searchStatus;
    if (state.keychain.found.empty()) return errSecItemNotFound;
    const CFTypeRef limit = Lookup(query, kSecMatchLimit);
    if (!limit) {
        // By default, only the first match.
        *result = Retain(state.keychain.found.front());
        return errSecSuccess;
    }
    if (!Equal(limit, kSecMatchLimitAll)) ++state.misuses;
    std::vector<CFTypeRef> items;
    for (CFTypeRef item : state.keychain.found) items.push_back(Retain(item));
    *result = Array(items);
    return errSecSuccess;
}

}  // extern "C"
