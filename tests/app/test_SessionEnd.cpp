// The session's end as the program meets it. A desktop ends a session by SIGTERM (logout,
// shutdown), a terminal by SIGHUP (closed) or SIGINT (Ctrl+C), macOS by telling the application
// to quit (Quit in the Dock, its logout). Whichever comes, and whatever the window is doing, the
// close runs once, the settings are saved, nothing more is asked or sent, and the program ends
// with status 0.
//
// Two ways in: the program's real start (RunProgram) in this process, its window driven by real
// keys and clicks and this process sent real signals; and the program itself in a process of
// its own, sent signals from here. The service stands behind a plain HTTP proxy on 127.0.0.1 (the
// proxy variables point the program at it) whose refusals stand in for the service's answers
// and whose silence makes a request that takes its time.
//
// The start makes its own application object, as main's does, so this test has a main of its
// own that makes none; a routine Qt calls as each application object is made brings the driver.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Program.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/ProgramProcess.h"
#include "ui/fMain.h"

namespace {

using zandrel::test::LoopbackConnection;
using zandrel::test::LoopbackProxy;

// What the window is doing when the session ends.
enum class State {
    Starting,    // its first lookup waits for the service, before the window is shown
    Idle,        // shown, the fields typed, waiting for the user
    Requesting,  // a drop waits for its service
    Asking,      // the question before dropping the machine's own session is up
    Telling,     // a drop's outcome is up
};

// How the session ends.
enum class Ending {
    Term,       // SIGTERM
    Hangup,     // SIGHUP
    Interrupt,  // SIGINT
    Quit,       // the application told to quit, as macOS's Dock and logout tell it
    All,        // the three signals at once, then the quit
};

const char* Name(State s) {
    switch (s) {
        case State::Starting:
            return "Starting";
        case State::Idle:
            return "Idle";
        case State::Requesting:
            return "Requesting";
        case State::Asking:
            return "Asking";
        case State::Telling:
            return "Telling";
    }
    return "";
}

const char* Name(Ending e) {
    switch (e) {
        case Ending::Term:
            return "Term";
        case Ending::Hangup:
            return "Hangup";
        case Ending::Interrupt:
            return "Interrupt";
        case Ending::Quit:
            return "Quit";
        case Ending::All:
            return "All";
    }
    return "";
}

int SignalOf(Ending e) {
    return e == Ending::Hangup ? SIGHUP : e == Ending::Interrupt ? SIGINT : SIGTERM;
}

std::string Refusal(const std::string& body) {
    return "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The proxy in front of the service: the first connection is the start-up lookup, which it
// answers with the machine's address 10.0.0.1; the second is the drop, which it refuses with a
// status-text. The one the state waits on it never answers.
class Service {
public:
    explicit Service(State state)
        : proxy_([this, state](LoopbackConnection& c) {
              const int n = ++connections_;
              const bool silent =
                  (n == 1 && state == State::Starting) || (n == 2 && state == State::Requesting);
              if (silent) {
                  c.Wait(60000);
                  return;
              }
              c.Write(n == 1 ? Refusal("10.0.0.1")
                             : Refusal(R"({"status-text":"No session for 10.0.0.7"})"));
          }) {}

    QByteArray Url() const { return "http://127.0.0.1:" + QByteArray::number(proxy_.Port()); }
    // The requests that reached the proxy so far.
    std::size_t Requests() { return proxy_.Heads().size(); }

private:
    std::atomic<int> connections_{0};
    LoopbackProxy proxy_;
};

const QByteArray kOldSettings = R"( {"vpn" : "10.0.0.9", "user" : "jdoe"} )";

// --- the program's start in this process ----------------------------------------------------

// What one run saw.
struct Seen {
    int closeHandlerRuns = 0;
    int dialogsShown = 0;
    std::optional<bool> quitAccepted;
    bool ended = false;  // the session was ended by the driver
    // Windows still on the screen when the application's loop returned (none ran: -1).
    int windowsLeft = -1;
};

struct Session {
    State state = State::Idle;
    Ending ending = Ending::Term;
    Service* service = nullptr;
    Seen seen;
};

Session* current = nullptr;

// Drives the window of the run as the user would, then ends the session when the window is in
// the state asked for. It lives as long as the application object.
class Driver : public QObject {
public:
    Driver() {
        QCoreApplication::instance()->installEventFilter(this);
        connect(&timer_, &QTimer::timeout, this, &Driver::Tick);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [] {
            current->seen.windowsLeft = 0;
            for (const QWidget* window : QApplication::topLevelWidgets())
                current->seen.windowsLeft += window->isVisible() ? 1 : 0;
        });
        timer_.start(5);
        clock_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QDialog*>(watched))
            ++current->seen.dialogsShown;
        return QObject::eventFilter(watched, event);
    }

private:
    // A tick may come inside the loop of the drop an earlier tick started: each step is taken
    // once.
    void Tick() {
        Session& run = *current;
        // The state never came, or the program did not end: the run fails, not hangs.
        if (clock_.elapsed() > 20000) {
            QCoreApplication::exit(3);
            return;
        }
        if (run.seen.ended) return;
        TMain* window = Main;
        if (!window) return;
        if (!watching_) {
            watching_ = true;
            connect(window, &TMain::OnClose, this,
                    [&run](TCloseAction&) { ++run.seen.closeHandlerRuns; });
        }
        if (run.state == State::Starting) {
            if (run.service->Requests() >= 1) End();
            return;
        }
        if (!window->isVisible()) return;
        if (!typed_) {
            typed_ = true;
            zandrel::test::Retype(window->eVPN, run.state == State::Asking
                                                    ? QStringLiteral("10.0.0.1")
                                                    : QStringLiteral("10.0.0.7"));
            zandrel::test::Retype(window->eUser, QStringLiteral("alice"));
            zandrel::test::Type(window->ePass, QStringLiteral("secret"));
            if (run.state == State::Idle) {
                End();
                return;
            }
            // The drop runs inside the click; the ticks go on inside it. (A timer does not fire
            // inside its own tick, so the click is a call of its own.)
            QTimer::singleShot(0, window,
                               [window] { QTest::mouseClick(window->bGo, Qt::LeftButton); });
            return;
        }
        const QWidget* dialog = QApplication::activeModalWidget();
        const bool up = dialog && dialog->isVisible();
        if ((run.state == State::Requesting && run.service->Requests() >= 2) ||
            ((run.state == State::Asking || run.state == State::Telling) && up)) {
            End();
        }
    }

    void End() {
        Session& run = *current;
        run.seen.ended = true;
        const std::vector<Ending> endings =
            run.ending == Ending::All
                ? std::vector<Ending>{Ending::Term, Ending::Hangup, Ending::Interrupt, Ending::Quit}
                : std::vector<Ending>{run.ending};
        for (const Ending e : endings) {
            if (e == Ending::Quit && endings.size() > 1) {
                // The signals go first and are taken in; the quit then comes after the end.
                QTest::qWait(50);
            }
            if (e == Ending::Quit) {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
                run.seen.quitAccepted = quit.isAccepted();
            } else {
                ::kill(::getpid(), SignalOf(e));
            }
        }
    }

    QTimer timer_;
    QElapsedTimer clock_;
    bool watching_ = false;
    bool typed_ = false;
};

std::unique_ptr<Driver> driver;

void StartDriving() {
    if (!current) return;
    driver = std::make_unique<Driver>();
    // Before the application object goes, with everything its timers need still there.
    qAddPostRoutine([] { driver.reset(); });
}

// What the run must come to, by state.
struct Expected {
    int gets;     // lookups begun
    int posts;    // drops begun
    int dialogs;  // dialogs shown
    QByteArray settings;
};

Expected ExpectedFor(State state) {
    const QByteArray typed = R"({"user":"alice","vpn":"10.0.0.7"})";
    switch (state) {
        case State::Starting:
            return {.gets = 1,
                    .posts = 0,
                    .dialogs = 0,
                    .settings = R"({"user":"jdoe","vpn":"10.0.0.9"})"};
        case State::Idle:
            return {.gets = 1, .posts = 0, .dialogs = 0, .settings = typed};
        case State::Requesting:
            return {.gets = 1, .posts = 1, .dialogs = 0, .settings = typed};
        case State::Asking:
            return {.gets = 1,
                    .posts = 0,
                    .dialogs = 1,
                    .settings = R"({"user":"alice","vpn":"10.0.0.1"})"};
        case State::Telling:
            return {.gets = 1, .posts = 1, .dialogs = 1, .settings = typed};
    }
    return {};
}

int CountStarting(const QStringList& lines, const QString& prefix) {
    int n = 0;
    for (const QString& line : lines) n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

// A temporary home with the settings file in it, as HOME for the test's time.
class Home {
public:
    Home() : old_(qgetenv("HOME")) {
        qputenv("HOME", dir_.path().toUtf8());
        QFile file(Settings());
        if (file.open(QIODevice::WriteOnly)) file.write(kOldSettings);
    }
    ~Home() { qputenv("HOME", old_); }
    QString Settings() const { return dir_.filePath(QStringLiteral("Zandrelsettings.dnfg")); }
    QByteArray Read() const {
        QFile file(Settings());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray Path() const { return dir_.path().toUtf8(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

class SessionEndInProcess : public ::testing::TestWithParam<std::tuple<State, Ending>> {};

TEST_P(SessionEndInProcess, SavesOnceAsksAndSendsNothingMoreAndEndsWithStatusZero) {
    const auto [state, ending] = GetParam();
    Service service(state);
    Home home;
    qputenv("https_proxy", service.Url());
    Session run{.state = state, .ending = ending, .service = &service, .seen = {}};
    current = &run;

    QByteArray name = "zandrel";
    char* argv[] = {name.data(), nullptr};
    int argc = 1;
    int status = -1;
    QStringList log;
    {
        zandrel::test::LogCapture capture(QStringLiteral("zandrel.http=true"));
        status = zandrel::RunProgram(argc, argv, [] { return QString(); });
        log = capture.lines();
    }
    current = nullptr;
    qunsetenv("https_proxy");

    const Expected expected = ExpectedFor(state);
    EXPECT_TRUE(run.seen.ended);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run.seen.closeHandlerRuns, 1);
    EXPECT_EQ(home.Read(), expected.settings);
    // The window went, and any dialog with it, before the loop returned; at the start the
    // loop never ran.
    EXPECT_EQ(run.seen.windowsLeft, state == State::Starting ? -1 : 0);
    if (ending == Ending::Quit || ending == Ending::All) {
        EXPECT_EQ(run.seen.quitAccepted, std::optional<bool>(true));
    }
    // Nothing more is asked or sent once the session has ended.
    EXPECT_EQ(run.seen.dialogsShown, expected.dialogs);
    EXPECT_EQ(CountStarting(log, QStringLiteral("zandrel.http: GET ")), expected.gets)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(CountStarting(log, QStringLiteral("zandrel.http: POST ")), expected.posts)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(service.Requests(), static_cast<std::size_t>(expected.gets + expected.posts));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionEndInProcess,
    ::testing::Combine(::testing::Values(State::Starting, State::Idle, State::Requesting,
                                         State::Asking, State::Telling),
                       ::testing::Values(Ending::Term, Ending::Hangup, Ending::Interrupt,
                                         Ending::Quit, Ending::All)),
    [](const auto& p) {
        return std::string(Name(std::get<0>(p.param))) + "_" + Name(std::get<1>(p.param));
    });

// Once the program has ended, the signals are handled as before it ran.
TEST(SessionEndAfterwards, TheSignalsAreHandledAsBefore) {
    Service service(State::Idle);
    Home home;
    qputenv("https_proxy", service.Url());
    Session run{.state = State::Idle, .ending = Ending::Term, .service = &service, .seen = {}};
    current = &run;
    QByteArray name = "zandrel";
    char* argv[] = {name.data(), nullptr};
    int argc = 1;
    EXPECT_EQ(zandrel::RunProgram(argc, argv, [] { return QString(); }), 0);
    current = nullptr;
    qunsetenv("https_proxy");
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction now {};
        ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

// --- the program in a process of its own ----------------------------------------------------

// The program in a process of its own, with a home and the proxy of the test's.
zandrel::test::ProgramProcess StartProgram(const QByteArray& home, const QByteArray& proxy,
                                           std::optional<int> ignored = std::nullopt) {
    return zandrel::test::ProgramProcess(ZANDREL_PROGRAM,
                                         {{"HOME", home.toStdString()},
                                          {"QT_QPA_PLATFORM", "offscreen"},
                                          {"https_proxy", proxy.toStdString()},
                                          {"HTTPS_PROXY", ""},
                                          {"all_proxy", ""},
                                          {"ALL_PROXY", ""},
                                          {"no_proxy", ""},
                                          {"NO_PROXY", ""}},
                                         ignored);
}

// Waits until the proxy has seen `count` requests; false after 20 s.
bool AwaitRequests(Service& service, std::size_t count) {
    QElapsedTimer clock;
    clock.start();
    while (service.Requests() < count) {
        if (clock.elapsed() > 20000) return false;
        QThread::msleep(5);
    }
    return true;
}

struct ProcessCase {
    const char* name;
    State state;  // Starting or Idle: nothing but the program's own start moves it
    int signal;
};

void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

class SessionEndOfTheProgram : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(SessionEndOfTheProgram, SavesAndEndsWithStatusZero) {
    const ProcessCase& c = GetParam();
    Service service(c.state);
    Home home;
    zandrel::test::ProgramProcess program = StartProgram(home.Path(), service.Url());
    ASSERT_TRUE(program.Spawned());
    ASSERT_TRUE(AwaitRequests(service, 1));
    // Idle: the lookup has been answered; a moment later the window is up and waits.
    if (c.state == State::Idle) QThread::msleep(300);
    program.Send(c.signal);

    const std::optional<int> status = program.End(20000);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(home.Read(), QByteArray(R"({"user":"jdoe","vpn":"10.0.0.9"})"));
}

INSTANTIATE_TEST_SUITE_P(Table, SessionEndOfTheProgram,
                         ::testing::Values(ProcessCase{"StartingTerm", State::Starting, SIGTERM},
                                           ProcessCase{"StartingHangup", State::Starting, SIGHUP},
                                           ProcessCase{"StartingInterrupt", State::Starting,
                                                       SIGINT},
                                           ProcessCase{"IdleTerm", State::Idle, SIGTERM},
                                           ProcessCase{"IdleHangup", State::Idle, SIGHUP},
                                           ProcessCase{"IdleInterrupt", State::Idle, SIGINT}),
                         [](const auto& p) { return std::string(p.param.name); });

// Started with SIGHUP ignored (nohup), the program keeps ignoring it; SIGTERM still ends it.
TEST(SessionEndOfTheProgram, ASignalIgnoredAtTheStartStaysIgnored) {
    Service service(State::Idle);
    Home home;
    zandrel::test::ProgramProcess program = StartProgram(home.Path(), service.Url(), SIGHUP);
    ASSERT_TRUE(program.Spawned());
    ASSERT_TRUE(AwaitRequests(service, 1));
    QThread::msleep(300);
    program.Send(SIGHUP);
    EXPECT_FALSE(program.End(500).has_value()) << "SIGHUP ended the program";
    EXPECT_EQ(home.Read(), kOldSettings);
    program.Send(SIGTERM);
    const std::optional<int> status = program.End(20000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(home.Read(), QByteArray(R"({"user":"jdoe","vpn":"10.0.0.9"})"));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As a desktop starts a program: whatever ignored these where the tests were started (a
    // shell's background job ignores SIGINT) does not reach the program under test.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::signal(signal, SIG_DFL);
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        qunsetenv(name);
    }
    ::testing::InitGoogleTest(&argc, argv);
    qAddPreRoutine(StartDriving);
    return RUN_ALL_TESTS();
}
