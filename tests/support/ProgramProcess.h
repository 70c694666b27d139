#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace zandrel::test {

// The program started as a desktop starts it: the termination signals at their defaults and
// none blocked (unless `ignored` names one to start ignored, as nohup starts SIGHUP), with
// this process's environment but for the variables given, which replace it (an empty value
// removes the variable). Killed and reaped when the object goes, should it still run.
class ProgramProcess {
public:
    ProgramProcess(const std::string& program, const std::map<std::string, std::string>& env,
                   std::optional<int> ignored = std::nullopt) {
        std::vector<std::string> entries;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (env.count(entry.substr(0, entry.find('='))) == 0) entries.push_back(entry);
        }
        for (const auto& [name, value] : env) {
            if (!value.empty()) entries.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& e : entries) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only what is safe between fork and exec in a process with threads.
            for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
                struct sigaction action {};
                action.sa_handler = signal == ignored ? SIG_IGN : SIG_DFL;
                ::sigaction(signal, &action, nullptr);
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(path.c_str(), argv, envp.data());
            ::_exit(127);
        }
        spawned_ = pid_ > 0;
    }

    ~ProgramProcess() {
        if (spawned_ && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Spawned() const { return spawned_; }
    void Send(int signal) const { ::kill(pid_, signal); }

    // The wait status once the program has ended, or nullopt while it runs.
    std::optional<int> Ended() {
        if (!spawned_) return std::nullopt;
        if (ended_) return status_;
        if (::waitpid(pid_, &status_, WNOHANG) != pid_) return std::nullopt;
        ended_ = true;
        return status_;
    }

    // The wait status once the program has ended within `ms`, else nullopt.
    std::optional<int> End(int ms) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (const std::optional<int> status = Ended()) return status;
            if (clock.elapsed() > ms) return std::nullopt;
            QThread::msleep(10);
        }
    }

private:
    pid_t pid_ = -1;
    bool spawned_ = false;
    bool ended_ = false;
    int status_ = 0;
};

}  // namespace zandrel::test
