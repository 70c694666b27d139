// The end of a Linux desktop's session as its session manager tells it: before logging out, the
// manager asks each client over XSMP to save its data (Qt's commitDataRequest), and a client
// that cancels holds the logout back; then it tells each one to die. The same request to save
// comes at a checkpoint, after which the session goes on. The program, asked while its first
// lookup waits for the service or while its window waits for the user, saves its settings at
// once, never cancels, and goes on until it is told to die, then ends with status 0.
//
// The session manager is the test's own, speaking XSMP through libSM as a desktop's does, on a
// local socket only; the program is the real one on Qt's xcb platform, under the X server that
// xvfb-run starts for the test, with its service behind a plain HTTP proxy on 127.0.0.1.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/LoopbackProxy.h"
#include "tests/support/ProgramProcess.h"

// Last: X11's headers define Bool, Status, True and False as macros.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

namespace {

using zandrel::test::LoopbackConnection;
using zandrel::test::LoopbackProxy;
using zandrel::test::ProgramProcess;

// Only a client on this machine's local socket may connect.
Bool LocalOnly(char* host) { return host && std::strncmp(host, "local/", 6) == 0 ? True : False; }

// A session manager with room for one client, which it registers, lets interact when it asks,
// and asks to save its data as for a logout.
class SessionManager {
public:
    SessionManager() {
        char error[256] = "";
        if (!IceListenForConnections(&count_, &listeners_, sizeof error, error)) {
            ADD_FAILURE() << "no ICE listener: " << error;
            return;
        }
        for (int i = 0; i < count_; ++i) {
            IceSetHostBasedAuthProc(listeners_[i], &LocalOnly);
            char* address = IceGetListenConnectionString(listeners_[i]);
            if (std::strncmp(address, "local/", 6) == 0 && !local_) {
                local_ = listeners_[i];
                address_ = address;
            }
            std::free(address);
        }
        if (!local_) ADD_FAILURE() << "no local ICE listener";
    }

    ~SessionManager() {
        if (sms_) SmsCleanUp(sms_);
        if (ice_) IceCloseConnection(ice_);
        if (listeners_) IceFreeListenObjs(count_, listeners_);
    }

    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // SESSION_MANAGER for the client.
    std::string Address() const { return address_; }

    bool registered = false;
    int interactRequests = 0;
    std::optional<bool> savedWithSuccess;  // the client's SaveYourselfDone
    bool closed = false;                   // the client went

    // As for a logout (`shutdown`) or a checkpoint, the client allowed to interact as
    // `interactStyle` says.
    void AskToSave(bool shutdown, int interactStyle) {
        SmsSaveYourself(sms_, SmSaveBoth, shutdown ? True : False, interactStyle, False);
    }
    // The end of the logout, or of the session.
    void TellToDie() {
        if (sms_) SmsDie(sms_);
    }

    // Serves the client until `done` holds or `ms` have passed; false then.
    bool ServeUntil(const std::function<bool()>& done, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms) return false;
            std::vector<pollfd> fds;
            if (local_ && !ice_) fds.push_back({IceGetListenConnectionNumber(local_), POLLIN, 0});
            if (ice_) fds.push_back({IceConnectionNumber(ice_), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
            if (!ice_ && (fds[0].revents & POLLIN)) {
                IceAcceptStatus status;
                ice_ = IceAcceptConnection(local_, &status);
                continue;
            }
            if (ice_ && fds.back().revents) {
                IceConn ice = ice_;
                const IceProcessMessagesStatus status = IceProcessMessages(ice, nullptr, nullptr);
                if (status == IceProcessMessagesIOError) {
                    // Gone without closing: the manager's side is put away here.
                    if (sms_) SmsCleanUp(sms_);
                    IceSetShutdownNegotiation(ice, False);
                    IceCloseConnection(ice);
                }
                if (status != IceProcessMessagesSuccess) {
                    closed = true;
                    ice_ = nullptr;
                    sms_ = nullptr;
                }
            }
        }
        return true;
    }

    static Status NewClient(SmsConn sms, SmPointer data, unsigned long* mask,
                            SmsCallbacks* callbacks, char** /*failure*/) {
        auto* self = static_cast<SessionManager*>(current);
        self->sms_ = sms;
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
                SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask |
                SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        callbacks->register_client = {&RegisterClient, data};
        callbacks->interact_request = {&InteractRequest, data};
        callbacks->interact_done = {[](SmsConn, SmPointer, Bool) {}, data};
        callbacks->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {},
                                            data};
        callbacks->save_yourself_phase2_request = {
            [](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }, data};
        callbacks->save_yourself_done = {&SaveYourselfDone, data};
        callbacks->close_connection = {&CloseConnection, data};
        callbacks->set_properties = {&SetProperties, data};
        callbacks->delete_properties = {&DeleteProperties, data};
        callbacks->get_properties = {
            [](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }, data};
        return 1;
    }

    static inline SessionManager* current = nullptr;

private:
    static Status RegisterClient(SmsConn sms, SmPointer, char* previousId) {
        if (previousId) std::free(previousId);
        char* id = SmsGenerateClientID(sms);
        const Status ok = SmsRegisterClientReply(sms, id);
        std::free(id);
        current->registered = ok != 0;
        return ok;
    }
    static void InteractRequest(SmsConn sms, SmPointer, int) {
        ++current->interactRequests;
        SmsInteract(sms);
    }
    static void SaveYourselfDone(SmsConn, SmPointer, Bool success) {
        current->savedWithSuccess = success != False;
    }
    static void CloseConnection(SmsConn sms, SmPointer, int count, char** reasons) {
        SmFreeReasons(count, reasons);
        current->closed = true;
        // The connection goes with the manager's side of it.
        IceConn ice = SmsGetIceConnection(sms);
        SmsCleanUp(sms);
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
        current->sms_ = nullptr;
        current->ice_ = nullptr;
    }
    static void SetProperties(SmsConn, SmPointer, int count, SmProp** properties) {
        for (int i = 0; i < count; ++i) SmFreeProperty(properties[i]);
        std::free(properties);
    }
    static void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
        for (int i = 0; i < count; ++i) std::free(names[i]);
        std::free(names);
    }

    int count_ = 0;
    IceListenObj* listeners_ = nullptr;
    IceListenObj local_ = nullptr;
    std::string address_;
    IceConn ice_ = nullptr;
    SmsConn sms_ = nullptr;
};

std::string Refusal(const std::string& body) {
    return "HTTP/1.1 403 Forbidden\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

const QByteArray kOldSettings = R"( {"vpn" : "10.0.0.9", "user" : "jdoe"} )";
const QByteArray kSaved = R"({"user":"jdoe","vpn":"10.0.0.9"})";

struct ManagerCase {
    const char* name;
    bool lookupWaits;      // asked while the first lookup waits for the service
    int interactStyle;     // what the manager allows: SmInteractStyleNone or SmInteractStyleAny
    bool shutdown = true;  // a logout's save; a checkpoint's otherwise
};

void PrintTo(const ManagerCase& c, std::ostream* os) { *os << c.name; }

class SessionManagerLogout : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(SessionManagerLogout, SavesNeverCancelsAndEndsWhenToldToDie) {
    const ManagerCase& c = GetParam();
    std::atomic<int> lookups{0};
    LoopbackProxy proxy([&](LoopbackConnection& connection) {
        ++lookups;
        if (c.lookupWaits) {
            connection.Wait(60000);
        } else {
            connection.Write(Refusal("10.0.0.1"));
        }
    });
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString settings = home.filePath(QStringLiteral("Zandrelsettings.dnfg"));
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOldSettings);
    }
    SessionManager manager;
    SessionManager::current = &manager;
    ProgramProcess program(
        ZANDREL_PROGRAM,
        {{"HOME", home.path().toStdString()},
         {"QT_QPA_PLATFORM", "xcb"},
         {"SESSION_MANAGER", manager.Address()},
         // No authority file: the connection is allowed as a local one.
         {"ICEAUTHORITY", home.filePath(QStringLiteral("ICEauthority")).toStdString()},
         {"https_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port())},
         {"HTTPS_PROXY", ""},
         {"all_proxy", ""},
         {"ALL_PROXY", ""},
         {"no_proxy", ""},
         {"NO_PROXY", ""}});
    ASSERT_TRUE(program.Spawned());

    ASSERT_TRUE(manager.ServeUntil([&] { return manager.registered; }, 20000))
        << "the program never registered with the session manager";
    ASSERT_TRUE(manager.ServeUntil([&] { return lookups > 0; }, 20000));
    // The window shows right after its first lookup is answered; a moment, and it waits.
    if (!c.lookupWaits) manager.ServeUntil([] { return false; }, 300);
    manager.AskToSave(c.shutdown, c.interactStyle);

    EXPECT_TRUE(manager.ServeUntil(
        [&] { return manager.savedWithSuccess.has_value() || manager.closed; }, 20000));
    EXPECT_EQ(manager.savedWithSuccess, std::optional<bool>(true)) << "the logout was cancelled";
    const auto saved = [&] {
        QFile file(settings);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Saved as it said it was, and still running: the request to save is no request to end.
    EXPECT_EQ(saved(), kSaved);
    manager.ServeUntil([&] { return program.Ended().has_value(); }, 500);
    EXPECT_FALSE(program.Ended().has_value()) << "the program ended before it was told to die";

    manager.TellToDie();
    manager.ServeUntil([&] { return program.Ended().has_value(); }, 20000);
    const std::optional<int> status = program.Ended();
    ASSERT_TRUE(status.has_value()) << "the program did not end when told to die";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(saved(), kSaved);
    SessionManager::current = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionManagerLogout,
    ::testing::Values(ManagerCase{"LookupWaitsNoInteraction", true, SmInteractStyleNone},
                      ManagerCase{"LookupWaitsInteractionAllowed", true, SmInteractStyleAny},
                      ManagerCase{"WindowWaitsNoInteraction", false, SmInteractStyleNone},
                      ManagerCase{"WindowWaitsInteractionAllowed", false, SmInteractStyleAny},
                      ManagerCase{"LookupWaitsCheckpoint", true, SmInteractStyleAny, false},
                      ManagerCase{"WindowWaitsCheckpoint", false, SmInteractStyleAny, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

int main(int argc, char** argv) {
    // A broken connection is a test's failure, not this process's end (libICE's default).
    IceSetIOErrorHandler([](IceConn) {});
    char error[256] = "";
    if (!SmsInitialize("zandrel-test", "1.0", &SessionManager::NewClient, nullptr, &LocalOnly,
                       sizeof error, error)) {
        std::fprintf(stderr, "no session manager: %s\n", error);
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
