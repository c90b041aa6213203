// Test fixture of the platform layer: private folders per test and peer processes.
#include "fixture.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Needed to copy the test's own environment into the peer's.
extern char** environ;

namespace pftest
{

void PlatformTest::SetUp()
{
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer rather
    // than a std::string.
    std::string base = std::filesystem::temp_directory_path() / "pwplatform-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    // Each PWL_ variable then points at a file or folder inside this test's folder; the user name
    // and OS version overrides are removed so every test starts from the host's answers.
    folder_ = name.data();
    ::setenv("PWL_OBJECT_DIR", path("objects").c_str(), 1);
    ::setenv("PWL_REGISTRY_FILE", path("registry.ini").c_str(), 1);
    ::setenv("PWL_APPDATA_DIR", path("appdata").c_str(), 1);
    ::setenv("PWL_DOCUMENTS_DIR", path("documents").c_str(), 1);
    ::setenv("PWL_DEBUG_INI", path("Debug.ini").c_str(), 1);
    ::unsetenv("PWL_USER_NAME");
    ::unsetenv("PWL_OS_VERSION");
}

// The error_code overload does not throw, so TearDown never fails on a folder that is already
// partly gone.
void PlatformTest::TearDown()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// The process id keeps named objects apart when several test processes run at once.
std::string PlatformTest::objectName(const std::string& base) const
{
    return base + "-" + std::to_string(::getpid());
}

Peer::Peer(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
           const std::string& program)
{
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps all four pipe ends out of the child; only the two copied onto its standard
    // input and output reach it, and its standard error is inherited.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // argv[0] is the program path, followed by the given arguments.
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    // The extra entries come after the inherited ones.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int err = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (err != 0)
        throw std::runtime_error(std::string("spawn: ") + std::strerror(err));
}

// Input is closed first so the peer can finish; a peer not yet waited for is killed and reaped
// before the output pipe is closed.
Peer::~Peer()
{
    if (in_ >= 0)
        ::close(in_);
    if (status_ < 0 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (out_ >= 0)
        ::close(out_);
}

// Whole lines are cut from buffer_; a poll that waits 60000 ms without data returns "" and keeps
// what is buffered, and end of output returns whatever partial line remains.
std::string Peer::readLine()
{
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            return {};
        char chunk[512];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            std::string rest;
            rest.swap(buffer_);
            return rest;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

// Starts with whatever readLine has buffered but not returned.
std::string Peer::readAll()
{
    std::string all;
    all.swap(buffer_);
    char chunk[512];
    for (;;) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            return all;
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0)
            return all;
        all.append(chunk, static_cast<size_t>(n));
    }
}

void Peer::writeLine(const std::string& line)
{
    std::string text = line + "\n";
    // A short write fails the test; ASSERT returns only from this method.
    ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void Peer::closeInput()
{
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
}

void Peer::kill()
{
    ::kill(pid_, SIGKILL);
}

// status_ caches the result, so wait can be called again and the destructor knows the process is
// reaped; a peer killed by SIGKILL (9) gives 128 + 9 = 137.
int Peer::wait()
{
    if (status_ >= 0)
        return status_;
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

// Input is closed before reading, so a peer that reads its input sees its end instead of waiting.
std::string runPeer(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
{
    Peer peer(args, extraEnv);
    peer.closeInput();
    std::string all = peer.readAll();
    peer.wait();
    return all;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace pftest
