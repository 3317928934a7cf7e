// The instance lock, window markers and the hand-over message inside one
// process, on GLib's main loop.
#include "instance_lock.h"
#include "main_loop_util.h"
#include "settings_env.h"
#include "window_marker.h"

#include "runtime_folder.h"
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using settings_test::ScopedEnv;

// Exercises the instance lock, the window markers and the handing over of text on real files and
// sockets, in a temporary folder made afresh for each test. SetUp points the runtime and state
// variables there before a test makes a lock or a marker, and TearDown takes that back before it
// deletes the folder. Results are read from the names left in the runtime folder and from the
// texts a marker's handler collects. Handlers are served by the main loop of the test's thread, so
// a test that waits for a text has to run Spin first.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so the template has to be a
        // writable string, and the folder's name is read back from it.
        std::string tmpl = (fs::temp_directory_path() / "pemblor-instance-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_env.emplace("XDG_RUNTIME_DIR", m_dir.c_str());
        // The fall-back runtime folder lies under this one, so a test that forces the fall-back
        // also stays inside m_dir.
        m_cacheEnv.emplace("XDG_STATE_HOME", (m_dir / "state").c_str());
    }
    void TearDown() override {
        m_env.reset();
        m_cacheEnv.reset();
        std::error_code ec;
        // With an error code a failed removal does not throw out of TearDown.
        fs::remove_all(m_dir, ec);
    }

    fs::path Folder() const { return m_dir / "pemblor"; }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        std::error_code ec;
        // A folder that does not exist gives an empty list here instead of an exception, so
        // "empty" covers both cases. The order of the names is unspecified: compare whole lists
        // only when at most one name is expected.
        for (const auto& entry : fs::directory_iterator(Folder(), ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Runs the main loop until pred holds or five seconds have passed.
    template <typename Pred> static bool Spin(Pred pred) {
        return testing_support::WaitUntil(pred, 5000);
    }

    // Runs the main loop for a while.
    static void Drain(int nMs = 200) { testing_support::RunLoopFor(nMs); }

    // The names of the windows in the order the enumeration gives them.
    static std::vector<std::string> Enumerated() {
        std::vector<std::string> names;
        // Returning true asks for the next window; HandOver returns false to stop after the first.
        platform::VisitRunningWindows([&names](platform::RunningWindow& window) {
            names.push_back(window.Name());
            return true;
        });
        return names;
    }

    // Hands the text to the first window; false when none took it.
    static bool HandOver(const std::string& text) {
        // Stays false when there is no window to visit, as the visitor then never runs.
        bool bTaken = false;
        platform::VisitRunningWindows([&](platform::RunningWindow& window) {
            bTaken = window.HandOver(text);
            return false;
        });
        return bTaken;
    }

    fs::path m_dir;
    // Optional because the values depend on m_dir, which is known only in SetUp, and because
    // TearDown has to end them early.
    std::optional<ScopedEnv> m_env;
    std::optional<ScopedEnv> m_cacheEnv;
};

// All holders live in one process, so the lock has to tell objects apart, not just processes.
// Create succeeds for a later holder too; only AlreadyExisted tells it from the first. The file
// has to outlive the first holder and go with the last, after which a new lock counts as the first
// again.
TEST_F(InstanceTest, LockTellsASecondHolderAndTheLastOneRemovesIt) {
    platform::InstanceLock first;
    ASSERT_TRUE(first.Create("MutexPemblor"));
    EXPECT_FALSE(first.AlreadyExisted());
    platform::InstanceLock second;
    ASSERT_TRUE(second.Create("MutexPemblor"));
    EXPECT_TRUE(second.AlreadyExisted());
    EXPECT_EQ(Entries(), std::vector<std::string>{"MutexPemblor.lock"});
    first.Release();
    EXPECT_EQ(Entries().size(), 1u); // the second one still holds it
    platform::InstanceLock third;
    ASSERT_TRUE(third.Create("MutexPemblor"));
    EXPECT_TRUE(third.AlreadyExisted());
    third.Release();
    second.Release();
    EXPECT_TRUE(Entries().empty());
    platform::InstanceLock again;
    ASSERT_TRUE(again.Create("MutexPemblor"));
    EXPECT_FALSE(again.AlreadyExisted());
}

// A process that goes on in another program image keeps the lock it held: the
// new image takes it over by its descriptor, and only that descriptor serves.
TEST_F(InstanceTest, LockIsKeptAcrossAnExecByItsDescriptor) {
    platform::InstanceLock first;
    ASSERT_TRUE(first.Create("MutexPemblor"));
    // The descriptor leaves the object here: close-on-exec is cleared so that it survives an exec,
    // and the object no longer counts as a holder.
    const int kept = first.KeepAcrossExec();
    ASSERT_GE(kept, 0);
    EXPECT_EQ(::fcntl(kept, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(first.IsHeld());
    first.Release(); // gives up nothing: the descriptor is the next image's
    EXPECT_EQ(Entries(), std::vector<std::string>{"MutexPemblor.lock"});
    platform::InstanceLock adopted;
    ASSERT_TRUE(adopted.Adopt(kept, "MutexPemblor"));
    EXPECT_TRUE(adopted.IsHeld());
    // Adopting sets close-on-exec again, so programs started later do not inherit the lock by
    // accident.
    EXPECT_NE(::fcntl(kept, F_GETFD) & FD_CLOEXEC, 0);
    platform::InstanceLock second;
    ASSERT_TRUE(second.Create("MutexPemblor"));
    EXPECT_TRUE(second.AlreadyExisted());
    second.Release();
    adopted.Release();
    EXPECT_TRUE(Entries().empty());

    // Anything else is refused, and its descriptor closed.
    const fs::path other = m_dir / "other.lock";
    std::FILE* f = std::fopen(other.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    struct Case {
        const char* pszName;
        int fd;
        const char* pszLock;
    };
    // Keeps the lock file in place, since the third case below opens it without creating it.
    platform::InstanceLock held;
    ASSERT_TRUE(held.Create("MutexPemblor"));
    // The list is built before the first pass, so its three files are open at once under different
    // numbers, and a number closed in one pass cannot come back as a later case's descriptor.
    for (const Case& c : {Case{"another file", ::open(other.c_str(), O_RDWR), "MutexPemblor"},
                          Case{"the device null", ::open("/dev/null", O_RDWR), "MutexPemblor"},
                          Case{"another lock's name",
                               ::open((Folder() / "MutexPemblor.lock").c_str(), O_RDWR), "Other"},
                          Case{"no descriptor", -1, "MutexPemblor"}}) {
        platform::InstanceLock lock;
        EXPECT_FALSE(lock.Adopt(c.fd, c.pszLock)) << c.pszName;
        EXPECT_FALSE(lock.IsHeld()) << c.pszName;
        if (c.fd >= 0) {
            // F_GETFD fails on a closed descriptor, which shows that the refusing Adopt closed it.
            EXPECT_EQ(::fcntl(c.fd, F_GETFD), -1) << c.pszName;
        }
    }
}

TEST_F(InstanceTest, LockIsNotTakenWhereItCannotBe) {
    // What stands under the lock file's name.
    for (int nCase = 0; nCase < 2; ++nCase) {
        fs::create_directories(Folder());
        // Owner-only rights are needed here: with others let in, the folder would be passed over
        // and the obstacle under the lock's name never met.
        fs::permissions(Folder(), fs::perms::owner_all);
        const fs::path at = Folder() / "MutexPemblor.lock";
        if (nCase == 0)
            fs::create_directory(at);
        else
            fs::create_symlink(m_dir / "elsewhere", at);
        platform::InstanceLock lock;
        EXPECT_FALSE(lock.Create("MutexPemblor")) << nCase;
        EXPECT_FALSE(lock.AlreadyExisted()) << nCase;
        // In the second case the link points at nothing; a lock that followed it would create this
        // file.
        EXPECT_FALSE(fs::exists(m_dir / "elsewhere")) << nCase;
        // Removes the empty directory or the link itself, so the next pass finds the name free.
        fs::remove(at);
    }
    // A runtime folder open to others is not used at all: the fall-back is.
    fs::permissions(Folder(), fs::perms::owner_all | fs::perms::others_exec);
    platform::InstanceLock lock;
    EXPECT_TRUE(lock.Create("MutexPemblor"));
    platform::WindowMarker marker;
    EXPECT_TRUE(marker.Set([](const std::string&) {}));
    // Both the lock and the marker went to the fall-back, so nothing may appear in the refused
    // folder.
    EXPECT_TRUE(Entries().empty());
    const std::string fallback = platform::RuntimeFallbackPath();
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(fallback.rfind((m_dir / "state" / "pemblor" / "runtime-").string(), 0), 0u);
    EXPECT_TRUE(fs::exists(fallback + "MutexPemblor.lock"));
}

// Sends 43 texts: an empty one, a path, one of 3,145,731 bytes and 40 short ones. The long one is
// far more than a socket usually buffers, so the sender depends on this thread reading meanwhile.
TEST_F(InstanceTest, HandOversArriveWholeAndInOrder) {
    std::vector<std::string> received;
    platform::WindowMarker marker;
    ASSERT_TRUE(marker.Set([&](const std::string& text) { received.push_back(text); }));
    std::vector<std::string> texts{"", "/a/mail.eml", std::string(3 << 20, 'x') + "end"};
    for (int i = 0; i < 40; ++i)
        texts.push_back("/mail number " + std::to_string(i));
    // Sent from another thread, as the window's loop runs here.
    bool bAllSent = true;
    // HandOver stands left of the && so that the remaining texts are still sent after a failure.
    // bAllSent is read only after the join, and received is touched only on the loop's thread.
    std::thread sender([&] {
        for (const std::string& text : texts)
            bAllSent = HandOver(text) && bAllSent;
    });
    ASSERT_TRUE(Spin([&] { return received.size() == texts.size(); }));
    sender.join();
    EXPECT_TRUE(bAllSent);
    // Compared as a plain truth value, so a failure does not print the megabytes of text.
    EXPECT_TRUE(received == texts);
    marker.Remove();
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(HandOver("nobody listens"));
}

// A message is the ten letters WndPemblor, a four-byte length with the high byte first, then the
// text. The length 6 fits "/first", 20 bytes in all. It is the length that ends a message: both
// texts have to arrive while fd is still open.
TEST_F(InstanceTest, LaterConnectionWaitsForAnEarlierOne) {
    std::vector<std::string> received;
    platform::WindowMarker marker;
    ASSERT_TRUE(marker.Set([&](const std::string& text) { received.push_back(text); }));
    // The first copy's message comes in two pieces, the second one's between.
    const std::string first = std::string("WndPemblor\0\0\0\x06", 14) + "/first";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, and one byte is left out of the copy below, because string::copy adds no terminator.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    (Folder() / marker.Name()).string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // 16 bytes are the 14 of the head and "/f"; "irst" follows after the second message.
    ASSERT_EQ(::send(fd, first.data(), 16, MSG_NOSIGNAL), 16);
    Drain();
    ASSERT_TRUE(HandOver("/second"));
    Drain();
    EXPECT_TRUE(received.empty());
    ASSERT_EQ(::send(fd, first.data() + 16, first.size() - 16, MSG_NOSIGNAL),
              static_cast<ssize_t>(first.size() - 16));
    EXPECT_TRUE(Spin([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<std::string>{"/first", "/second"}));
    ::close(fd);
}

TEST_F(InstanceTest, TextTooLongIsNotSent) {
    platform::WindowMarker marker;
    // With a window listening, the refusal below can only come from the length, one byte over the
    // limit.
    ASSERT_TRUE(marker.Set([](const std::string&) {}));
    EXPECT_FALSE(HandOver(std::string(platform::kMaxHandOverText + 1, 'x')));
}

// Set counts as activity, so the last marker set leads: c, b, a. Touching b gives b, c, a;
// touching a and removing c leaves a, b.
TEST_F(InstanceTest, MostRecentlyActiveComesFirst) {
    platform::WindowMarker a;
    platform::WindowMarker b;
    platform::WindowMarker c;
    for (platform::WindowMarker* p : {&a, &b, &c})
        ASSERT_TRUE(p->Set([](const std::string&) {}));
    EXPECT_EQ(Enumerated(), (std::vector<std::string>{c.Name(), b.Name(), a.Name()}));
    b.Touch();
    EXPECT_EQ(Enumerated(), (std::vector<std::string>{b.Name(), c.Name(), a.Name()}));
    a.Touch();
    c.Remove();
    EXPECT_EQ(Enumerated(), (std::vector<std::string>{a.Name(), b.Name()}));
}

TEST_F(InstanceTest, StaleMarkerIsRemoved) {
    platform::WindowMarker live;
    ASSERT_TRUE(live.Set([](const std::string&) {}));
    const fs::path stale = Folder() / "WndPemblor-00112233445566aa";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    stale.string().copy(address.sun_path, sizeof address.sun_path - 1);
    // bind creates the socket's file and close leaves it behind, as a window that died would.
    // Nothing ever listens on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    platform::RemoveStaleMarkers();
    // symlink_status looks at the entry itself and does not follow a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
    EXPECT_EQ(Entries(), std::vector<std::string>{live.Name()});
    // The live window saw a copy look and go: nothing to hand on.
    Drain();
}

TEST_F(InstanceTest, NothingReachesAHandlerAfterRemove) {
    int nCalls = 0;
    platform::WindowMarker marker;
    ASSERT_TRUE(marker.Set([&](const std::string&) { ++nCalls; }));
    // Succeeds without the loop running, so the text is still waiting when the marker goes.
    ASSERT_TRUE(HandOver("/a/mail.eml")); // queued, not yet read
    marker.Remove();
    Drain();
    EXPECT_EQ(nCalls, 0);
}

TEST_F(InstanceTest, LongFolderPathStillWorks) {
    // Longer than a socket address holds.
    const fs::path deep = m_dir / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(deep);
    // Overrides the fixture's value until the test ends. The marker is declared later and so
    // destroyed first, while the variable still names its folder.
    ScopedEnv env("XDG_RUNTIME_DIR", deep.c_str());
    std::string received;
    platform::WindowMarker marker;
    ASSERT_TRUE(marker.Set([&](const std::string& text) { received = text; }));
    // Guards the premise: the two long names alone take 122 characters with their separators,
    // against 108 in a Linux socket address.
    ASSERT_GT((deep / "pemblor" / marker.Name()).string().size(), sizeof(sockaddr_un::sun_path));
    EXPECT_TRUE(HandOver("/deep/mail.eml"));
    EXPECT_TRUE(Spin([&] { return !received.empty(); }));
    EXPECT_EQ(received, "/deep/mail.eml");
}

} // namespace
