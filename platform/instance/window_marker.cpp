/*
 * Lets a running window be found and handed a text by other copies of the program, through a Unix
 * socket in the runtime folder. WindowMarker::Set binds a uniquely named socket there and listens
 * on the GLib main loop; VisitRunningWindows lists these sockets, connects to each in turn and
 * lets the visitor call HandOver. A message is the magic, a four-byte length and the text. On the
 * listening side it passes from Take through Read, OnRead and Parse to Deliver, which calls the
 * handler in the order the connections came. The socket file's modification time records when a
 * window was last active.
 */
#include "window_marker.h"

#include "runtime_folder.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kMarkerPrefix = "WndPemblor-";
constexpr std::size_t kMarkerIdLength = 16; // hexadecimal digits, as UniqueName makes them
constexpr std::string_view kMagic = "WndPemblor";
// 10 bytes of magic and 4 of length: the text starts at offset 14.
constexpr std::size_t kHeaderSize = kMagic.size() + 4;
constexpr int kBacklog = 128;
// Limits a single wait on the socket, not a whole message; both ends set it.
constexpr guint kTimeoutSeconds = 5;
// How long a copy tries a window whose queue of connections is full.
constexpr int kBusyTries = 400;
// 400 tries with 5 ms between them come to about two seconds.
constexpr long kBusyPauseNs = 5 * 1000 * 1000;

// The prefix has 11 characters, so a marker name has exactly 27; upper-case digits do not pass.
bool IsMarkerName(std::string_view name) {
    if (name.size() != kMarkerPrefix.size() + kMarkerIdLength ||
        name.substr(0, kMarkerPrefix.size()) != kMarkerPrefix)
        return false;
    return std::all_of(name.begin() + kMarkerPrefix.size(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The address of a socket in the folder; through the folder's descriptor when
// the path is too long for a socket address.
std::string SocketPath(int dirFd, const std::string& folderPath, const std::string& name) {
    std::string path = folderPath + name;
    // Strictly less, to leave room for the terminating zero.
    if (path.size() < sizeof(sockaddr_un::sun_path))
        return path;
    // This path works only in this process and only while dirFd is open.
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

// The caller owns the returned address and must unref it.
GSocketAddress* SocketAddress(int dirFd, const std::string& folderPath, const std::string& name) {
    const std::string path = SocketPath(dirFd, folderPath, name);
    return g_unix_socket_address_new(path.c_str());
}

// An inode number is unique only within one device, so both must agree.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

void SetNow(int dirFd, const std::string& name) {
    // The access time is left alone; VisitRunningWindows sorts by the modification time set here.
    timespec times[2] = {{0, UTIME_OMIT}, {}};
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    ::utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Clearing the pointer makes a second call do nothing, which lets Close run again from the
// destructor.
template <typename T> void Unref(T*& p) {
    if (p) {
        g_object_unref(p);
        p = nullptr;
    }
}

// One connection that a window took: its message as it arrives.
struct Incoming {
    GSocketConnection* pConnection = nullptr;
    GCancellable* pCancel = g_cancellable_new();
    std::string bytes;
    // Filled by Parse only once the whole message is there. Until then the raw input, header
    // included, gathers in bytes.
    std::string text;
    // bDone says that nothing more will be read, bGood that text may go to the handler. A failed
    // message is done but not good.
    bool bDone = false;
    bool bGood = false;
    // Target of the asynchronous read, so this object must live until OnRead has run; ReadCall
    // sees to that.
    char buf[64 * 1024];

    ~Incoming() {
        if (pConnection)
            g_io_stream_close(G_IO_STREAM(pConnection), nullptr, nullptr);
        Unref(pConnection);
        Unref(pCancel);
    }
};

// Takes what has arrived; true when the message is complete or bad.
bool Parse(Incoming& in) {
    // Compares only as many bytes as have come: "Wnd" waits for more, while a wrong first byte
    // ends the message at once.
    const std::size_t n = std::min(in.bytes.size(), kMagic.size());
    if (std::string_view(in.bytes).substr(0, n) != kMagic.substr(0, n)) {
        in.bDone = true;
        return true;
    }
    if (in.bytes.size() < kHeaderSize)
        return false;
    // Read as unsigned, or a byte from 0x80 up would be sign-extended and spoil the sum. The
    // highest byte comes first: 0, 0, 1, 2 give 258.
    const auto* p = reinterpret_cast<const unsigned char*>(in.bytes.data() + kMagic.size());
    const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) |
                               (std::size_t{p[2]} << 8) | std::size_t{p[3]};
    // Tested before waiting for the text, so an oversized message is given up on its header alone.
    if (length > kMaxHandOverText) {
        in.bDone = true;
        return true;
    }
    if (in.bytes.size() < kHeaderSize + length)
        return false;
    // A text of 5 bytes is complete at 19. Whatever follows it is dropped: a connection carries
    // one message.
    in.text = in.bytes.substr(kHeaderSize, length);
    in.bytes.clear();
    in.bDone = true;
    // No command line holds a NUL byte.
    in.bGood = in.text.find('\0') == std::string::npos;
    return true;
}

} // namespace

// The listening side of one marker, apart from WindowMarker so that a read still under way can
// find out through a weak pointer that the marker is gone.
struct WindowMarker::Listener {
    GSocketService* pService = nullptr;
    Handler handler;
    int nFolderFd = -1;
    std::string name;
    // The socket file as it was after binding, by which Unlink recognises its own file.
    struct stat socketStat {};
    std::deque<std::shared_ptr<Incoming>> queue;
    bool bDelivering = false;

    ~Listener() { Close(); }

    // Cancelled reads still end in OnRead later, which frees their ReadCall. The null pService
    // left here also tells Deliver that the marker was removed during a handler call.
    void Close() {
        for (const auto& pIncoming : queue)
            g_cancellable_cancel(pIncoming->pCancel);
        queue.clear();
        if (pService) {
            // The signal holds a bare pointer to this object, so it must be disconnected before
            // the object dies.
            g_signal_handlers_disconnect_by_data(pService, this);
            g_socket_service_stop(pService);
            g_socket_listener_close(G_SOCKET_LISTENER(pService));
            Unref(pService);
        }
        if (nFolderFd >= 0) {
            ::close(nFolderFd);
            nFolderFd = -1;
        }
    }

    // The socket goes before the listening ends: no copy finds it half closed.
    void Unlink() {
        // Needs nFolderFd, so it has to run before Close. A file that has since taken the name is
        // left alone.
        struct stat st {};
        if (nFolderFd >= 0 && ::fstatat(nFolderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(st, socketStat))
            ::unlinkat(nFolderFd, name.c_str(), 0);
    }

    static gboolean OnIncoming(GSocketService*, GSocketConnection* pConnection, GObject*,
                               gpointer pData) {
        static_cast<Listener*>(pData)->Take(pConnection);
        return TRUE;
    }

    // Accepts a connection only from a process of the same user, as told by the socket's peer
    // credentials. Missing credentials or an error in reading them count as another user.
    void Take(GSocketConnection* pConnection) {
        GSocket* pSocket = g_socket_connection_get_socket(pConnection);
        GError* pError = nullptr;
        GCredentials* pCredentials = g_socket_get_credentials(pSocket, &pError);
        const uid_t uid =
            pCredentials ? g_credentials_get_unix_user(pCredentials, &pError) : uid_t(-1);
        const bool bSameUser = pCredentials && !pError && uid == ::geteuid();
        if (pCredentials)
            g_object_unref(pCredentials);
        if (!bSameUser) {
            g_debug("hand-over refused: the peer runs as user %ld, not as %ld",
                    pError ? -1L : static_cast<long>(uid), static_cast<long>(::geteuid()));
            g_clear_error(&pError);
            return;
        }
        // A peer that stops sending is given up after a while.
        g_socket_set_timeout(pSocket, kTimeoutSeconds);
        auto pIncoming = std::make_shared<Incoming>();
        // The listener's own reference: the connection has to outlast this signal call.
        pIncoming->pConnection = G_SOCKET_CONNECTION(g_object_ref(pConnection));
        // Queued before its first read, so the order is that of the connections, whichever message
        // is complete first.
        queue.push_back(pIncoming);
        Read(pIncoming);
    }

    // What a pending read carries. The weak pointer lets the listener go while a read is open; the
    // shared one keeps the buffer that GLib writes into.
    struct ReadCall {
        std::weak_ptr<Listener> pListener;
        std::shared_ptr<Incoming> pIncoming;
    };

    void Read(const std::shared_ptr<Incoming>& pIncoming);
    static void OnRead(GObject* pStream, GAsyncResult* pResult, gpointer pData);

    // The messages that have arrived, in the order their connections came; a
    // connection still reading holds back those after it.
    void Deliver() {
        // If a handler runs the main loop, OnRead can come back here. The inner call returns, and
        // the outer loop takes the new message after the handler is done, so handlers do not nest.
        if (bDelivering)
            return;
        bDelivering = true;
        while (!queue.empty() && queue.front()->bDone) {
            // Held by this copy, as popping may drop the last other reference while the text is
            // still in use.
            const std::shared_ptr<Incoming> pIncoming = queue.front();
            queue.pop_front();
            if (pIncoming->bGood && handler) {
                const Handler call = handler;
                call(pIncoming->text);
                if (!pService) // removed meanwhile
                    break;
            }
        }
        bDelivering = false;
    }

    // Set right after creation and copied into each ReadCall. A strong pointer here would keep the
    // listener alive for ever.
    std::weak_ptr<Listener> pSelf;
};

void WindowMarker::Listener::Read(const std::shared_ptr<Incoming>& pIncoming) {
    GInputStream* pStream = g_io_stream_get_input_stream(G_IO_STREAM(pIncoming->pConnection));
    // Passes through a C callback as a bare pointer; OnRead takes it back into a unique_ptr and so
    // frees it on every path.
    auto* pCall = new ReadCall{pSelf, pIncoming};
    g_input_stream_read_async(pStream, pIncoming->buf, sizeof pIncoming->buf, G_PRIORITY_DEFAULT,
                              pIncoming->pCancel, &Listener::OnRead, pCall);
}

void WindowMarker::Listener::OnRead(GObject* pStream, GAsyncResult* pResult, gpointer pData) {
    std::unique_ptr<ReadCall> pCall(static_cast<ReadCall*>(pData));
    GError* pError = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(pStream), pResult, &pError);
    // This reference keeps the listener alive through Deliver, even when the handler removes the
    // marker.
    const std::shared_ptr<Listener> pListener = pCall->pListener.lock();
    Incoming& in = *pCall->pIncoming;
    if (!pListener || in.bDone) {
        g_clear_error(&pError);
        return;
    }
    if (n <= 0) {
        // The peer went, sent too little or nothing for too long. A copy that
        // only looked whether the window listens sends nothing at all.
        g_clear_error(&pError);
        // Done but not good: Deliver drops it, and the messages queued behind it can go on.
        in.bDone = true;
        if (!in.bytes.empty())
            g_debug("hand-over ignored: the message ends early");
    } else {
        in.bytes.append(in.buf, static_cast<std::size_t>(n));
        if (Parse(in) && !in.bGood)
            g_debug("hand-over ignored: not a hand-over message");
        // Still incomplete, for instance only the header so far: read on, without delivering yet.
        if (!in.bDone) {
            pListener->Read(pCall->pIncoming);
            return;
        }
    }
    pListener->Deliver();
}

WindowMarker::WindowMarker() = default;

WindowMarker::~WindowMarker() {
    Remove();
}

// Replaces an earlier marker, which is gone even when the new one cannot be made.
bool WindowMarker::Set(Handler onHandOver) {
    Remove();
    RuntimeFolder folder = RuntimeFolder::Open();
    if (!folder.IsOpen())
        return false;
    const int dirFd = folder.Fd();
    // A new round is made only when the name was already taken; other errors end the attempt.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string name = UniqueName(kMarkerPrefix);
        GSocket* pSocket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM,
                                        G_SOCKET_PROTOCOL_DEFAULT, nullptr);
        if (!pSocket)
            return false;
        GSocketAddress* pAddress = SocketAddress(dirFd, folder.Path(), name);
        GError* pError = nullptr;
        const bool bBound = g_socket_bind(pSocket, pAddress, FALSE, &pError);
        g_object_unref(pAddress);
        if (!bBound) {
            const bool bTaken = g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE);
            g_clear_error(&pError);
            g_object_unref(pSocket);
            if (bTaken)
                continue;
            return false;
        }
        auto pListener = std::make_shared<Listener>();
        pListener->pSelf = pListener;
        // Moved only now that the socket is bound: from here each path returns, so no later round
        // finds the handler empty.
        pListener->handler = std::move(onHandOver);
        // The listener needs the folder after this function ends, so it has a descriptor of its
        // own.
        pListener->nFolderFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        pListener->name = name;
        ::fchmodat(dirFd, name.c_str(), 0600, 0);
        ::fstatat(dirFd, name.c_str(), &pListener->socketStat, AT_SYMLINK_NOFOLLOW);
        // Takes effect only when set before g_socket_listen.
        g_socket_set_listen_backlog(pSocket, kBacklog);
        pListener->pService = g_socket_service_new();
        g_socket_listener_set_backlog(G_SOCKET_LISTENER(pListener->pService), kBacklog);
        const bool bListening = g_socket_listen(pSocket, &pError) &&
                                g_socket_listener_add_socket(G_SOCKET_LISTENER(pListener->pService),
                                                             pSocket, nullptr, &pError);
        // The service keeps its own reference to a socket it has added.
        g_object_unref(pSocket);
        if (!bListening || pListener->nFolderFd < 0) {
            g_clear_error(&pError);
            pListener->Unlink();
            return false;
        }
        g_signal_connect(pListener->pService, "incoming", G_CALLBACK(&Listener::OnIncoming),
                         pListener.get());
        g_socket_service_start(pListener->pService);
        m_pListener = std::move(pListener);
        // Puts the new window first in the order of VisitRunningWindows; it needs m_pListener, so
        // it comes after the move.
        Touch();
        return true;
    }
    return false;
}

void WindowMarker::Touch() {
    if (m_pListener && m_pListener->nFolderFd >= 0)
        SetNow(m_pListener->nFolderFd, m_pListener->name);
}

void WindowMarker::Remove() {
    if (!m_pListener)
        return;
    m_pListener->Unlink();
    m_pListener->Close();
    m_pListener.reset();
}

std::string WindowMarker::Name() const {
    return m_pListener ? m_pListener->name : std::string();
}

// Closing without having sent anything shows up in the other side's OnRead as an end with no
// bytes, which it passes over quietly.
RunningWindow::~RunningWindow() {
    if (m_pSocket) {
        g_socket_close(m_pSocket, nullptr);
        Unref(m_pSocket);
    }
}

// Stale means that nobody listens behind the name and the caller may delete the file. Unreachable
// covers the other failures, including a queue still full after the last try, and leaves the file
// in place.
RunningWindow::Reach RunningWindow::Connect(int dirFd, const std::string& folderPath,
                                            const std::string& name) {
    m_name = name;
    m_pSocket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                             nullptr);
    if (!m_pSocket)
        return Reach::Unreachable;
    g_socket_set_timeout(m_pSocket, kTimeoutSeconds);
    GSocketAddress* pAddress = SocketAddress(dirFd, folderPath, name);
    Reach reach = Reach::Unreachable;
    for (int i = 0; i < kBusyTries; ++i) {
        GError* pError = nullptr;
        if (g_socket_connect(m_pSocket, pAddress, nullptr, &pError)) {
            reach = Reach::Connected;
            break;
        }
        const bool bBusy = g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        const bool bStale = g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
                            g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
        g_clear_error(&pError);
        if (bStale)
            reach = Reach::Stale;
        if (!bBusy)
            break;
        // Its queue of connections is full: the window is busy for a moment.
        const timespec pause{0, kBusyPauseNs};
        ::nanosleep(&pause, nullptr);
    }
    g_object_unref(pAddress);
    // A null socket makes a later HandOver return false.
    if (reach != Reach::Connected)
        Unref(m_pSocket);
    return reach;
}

// True means that the socket took all the bytes; no answer is read, so it does not tell whether
// the handler ran.
bool RunningWindow::HandOver(const std::string& text) {
    if (!m_pSocket || text.size() > kMaxHandOverText)
        return false;
    std::string message(kMagic);
    const auto length = static_cast<std::uint32_t>(text.size());
    // Highest byte first, as Parse reads it: 258 goes out as 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8)
        message += static_cast<char>((length >> shift) & 0xFF);
    message += text;
    std::size_t sent = 0;
    // A send may take only part of the message; the next one goes on from there.
    while (sent < message.size()) {
        GError* pError = nullptr;
        const gssize n = g_socket_send(m_pSocket, message.data() + sent, message.size() - sent,
                                       nullptr, &pError);
        g_clear_error(&pError);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Lists all markers first and connects afterwards, most recently active first, until visit returns
// false. The result counts the windows reached, including the one that ended the round.
std::size_t VisitRunningWindows(const std::function<bool(RunningWindow&)>& visit) {
    RuntimeFolder folder = RuntimeFolder::Open();
    if (!folder.IsOpen())
        return 0;
    const int dirFd = folder.Fd();
    struct Marker {
        std::string name;
        struct stat st;
    };
    std::vector<Marker> markers;
    // closedir will close the descriptor given to fdopendir, and dirFd is still needed below.
    const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        // A failed fdopendir has not taken the descriptor over.
        if (listFd >= 0)
            ::close(listFd);
        return 0;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsMarkerName(entry->d_name))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
            markers.push_back({entry->d_name, st});
        else if (!S_ISDIR(st.st_mode))
            ::unlinkat(dirFd, entry->d_name, 0); // not a marker: a plain file, a link, ...
    }
    ::closedir(dir);
    // The most recently active first; the name decides between equal times.
    std::sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) {
        if (a.st.st_mtim.tv_sec != b.st.st_mtim.tv_sec)
            return a.st.st_mtim.tv_sec > b.st.st_mtim.tv_sec;
        if (a.st.st_mtim.tv_nsec != b.st.st_mtim.tv_nsec)
            return a.st.st_mtim.tv_nsec > b.st.st_mtim.tv_nsec;
        return a.name < b.name;
    });
    std::size_t nVisited = 0;
    for (const Marker& marker : markers) {
        // Made anew for each marker, so one connection is closed before the next is tried.
        RunningWindow window;
        switch (window.Connect(dirFd, folder.Path(), marker.name)) {
        case RunningWindow::Reach::Stale: {
            struct stat now {};
            // The name may have changed hands since the listing; only the very file found stale is
            // deleted.
            if (::fstatat(dirFd, marker.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                SameFile(now, marker.st))
                ::unlinkat(dirFd, marker.name.c_str(), 0);
            continue;
        }
        case RunningWindow::Reach::Unreachable:
            continue;
        case RunningWindow::Reach::Connected:
            ++nVisited;
            if (!visit(window))
                return nVisited;
            break;
        }
    }
    return nVisited;
}

void RemoveStaleMarkers() {
    // Connecting is itself the test, and Stale files are deleted on the way; returning true
    // carries the round through to the last marker.
    VisitRunningWindows([](RunningWindow&) { return true; });
}

} // namespace platform
