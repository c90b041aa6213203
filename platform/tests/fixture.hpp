// Test fixture of the platform layer: a private folder per test and peer processes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace pftest
{

// Gives each test its own folder and points every PWL_ variable into it, so tests run
// in parallel and leave nothing behind.
class PlatformTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    const std::string& folder() const { return folder_; }
    // A name unique to this test for named objects.
    std::string objectName(const std::string& base) const;

  private:
    std::string folder_;
};

// Another process running the peer program; talks over its standard input and output.
class Peer
{
  public:
    explicit Peer(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                  const std::string& program = PEER_PATH);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next line of output (without its end); "" on end of output or after 60 s.
    std::string readLine();
    // Everything it writes until it closes its output.
    std::string readAll();
    void writeLine(const std::string& line);
    void closeInput();
    void kill(); // SIGKILL
    // Waits for the process to end: its exit code, or 128 + signal.
    int wait();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1;  // its standard input
    int out_ = -1; // its standard output
    std::string buffer_;
    int status_ = -1;
};

// Runs the peer to its end and returns its whole output.
std::string runPeer(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

} // namespace pftest
