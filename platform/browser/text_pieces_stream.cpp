/*
 * A GIO input stream that interleaves block markup with ranges of a file, and the pacing that
 * holds it back for the web process. NewTextPiecesStream lays the whole output out as a list of
 * segments, and PiecesRead walks that list, copying markup from memory and file bytes with pread.
 * Before a block that is due a turn, the reading thread blocks in EngineTurns::Wait while Send, on
 * the main context, puts a request to the view; its callback counts the answer and wakes the
 * reader. The mutex guards the counters and the stop flag that these threads share.
 */
#include "text_pieces_stream.h"

#include "text_pieces.h"

#include <gio/gio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace platform {
namespace {

// A wait for the web process ends after this at the latest: a page never
// stalls on an answer that does not come.
constexpr auto kLongestTurn = std::chrono::seconds(2);
// How often a wait looks at its cancellable.
constexpr auto kTurnPoll = std::chrono::milliseconds(20);

// A stretch of the stream: markup, or a range of the file.
struct Segment {
    std::string markup;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool blockStart = false; // the markup that opens a block

    // Empty markup marks a file range, whose length may be 0, as before a first cut at 0 or after
    // a last cut at the file's end.
    std::uint64_t Size() const { return markup.empty() ? length : markup.size(); }
};

struct PiecesState {
    int fd = -1;
    std::vector<Segment> segments;
    std::size_t index = 0;  // the segment being read
    std::uint64_t done = 0; // of it
    std::shared_ptr<EngineTurns> turns;
    std::uint64_t sinceTurn = 0; // bytes handed over since the last turn

    ~PiecesState() {
        if (fd >= 0)
            close(fd);
    }
    // n must not exceed what is left of the segment: the step to the next one needs an exact
    // match. Advance(0) steps over an empty segment.
    void Advance(std::uint64_t n) {
        done += n;
        if (done == segments[index].Size()) {
            ++index;
            done = 0;
        }
    }
};

} // namespace
} // namespace platform

// The GObject type lives outside the namespace: its macros name C functions.
struct PemblorPiecesStream {
    // Must stay the first member: GObject and the casts here treat a pointer to the stream as one
    // to its parent.
    GInputStream parent;
    platform::PiecesState state; // made in place by init, ended by finalize
};
struct PemblorPiecesStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(PemblorPiecesStream, pemblor_pieces_stream, G_TYPE_INPUT_STREAM)

static gssize PiecesRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                         GError** error) {
    platform::PiecesState& s = reinterpret_cast<PemblorPiecesStream*>(stream)->state;
    auto* out = static_cast<char*>(buffer);
    gsize filled = 0;
    while (filled < count && s.index < s.segments.size()) {
        const platform::Segment& segment = s.segments[s.index];
        // Segment 0 is what precedes the first cut and segment 1 opens the first block, so index >
        // 1 spares that block the wait. With 100000 bytes per turn and blocks of 60000, the second
        // block goes out without a wait and the third waits; with 0 every later block start waits.
        const bool turn = segment.blockStart && s.done == 0 && s.index > 1 && s.turns &&
                          s.sinceTurn >= s.turns->BytesPerTurn();
        // The web process cannot take in bytes still held in this buffer, so they are returned
        // now. The next read arrives at the same segment with filled at 0 and waits then.
        if (turn && filled > 0)
            break; // what comes before goes out first
        if (turn) {
            s.turns->Wait(cancellable);
            s.sinceTurn = 0;
        }
        if (g_cancellable_set_error_if_cancelled(cancellable, error))
            return -1;
        const auto take =
            static_cast<gsize>(std::min<std::uint64_t>(segment.Size() - s.done, count - filled));
        if (!segment.markup.empty()) {
            // An empty file range skips pread, whose result of 0 would be taken for a file that
            // became shorter.
            std::memcpy(out + filled, segment.markup.data() + s.done, take);
        } else if (take > 0) {
            // A duplicated descriptor shares its file position with the original; pread uses its
            // own offset and leaves that position alone.
            const ssize_t n =
                pread(s.fd, out + filled, take, static_cast<off_t>(segment.offset + s.done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Returning -1 here would lose the bytes already copied.
                if (filled > 0)
                    break; // the error comes with the next read
                const int code = n < 0 ? errno : EIO;
                g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "page file: %s",
                            n < 0 ? g_strerror(code) : "shorter than it was");
                return -1;
            }
            // pread may give less than asked; the loop comes back for the rest of the segment.
            filled += static_cast<gsize>(n);
            s.sinceTurn += static_cast<std::uint64_t>(n);
            s.Advance(static_cast<std::uint64_t>(n));
            continue;
        }
        filled += take;
        s.sinceTurn += take;
        s.Advance(take);
    }
    return static_cast<gssize>(filled);
}

static gboolean PiecesClose(GInputStream* stream, GCancellable*, GError**) {
    platform::PiecesState& s = reinterpret_cast<PemblorPiecesStream*>(stream)->state;
    if (s.fd >= 0)
        close(s.fd);
    // Keeps the destructor of the state from closing the same number again, which could by then
    // belong to another file.
    s.fd = -1;
    return TRUE;
}

static void PiecesFinalize(GObject* object) {
    // GObject frees the instance as plain memory, so the C++ members have to be destroyed by hand,
    // before the parent's finalize.
    reinterpret_cast<PemblorPiecesStream*>(object)->state.~PiecesState();
    G_OBJECT_CLASS(pemblor_pieces_stream_parent_class)->finalize(object);
}

static void pemblor_pieces_stream_class_init(PemblorPiecesStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = PiecesFinalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = PiecesRead;
    G_INPUT_STREAM_CLASS(klass)->close_fn = PiecesClose;
}

static void pemblor_pieces_stream_init(PemblorPiecesStream* stream) {
    new (&stream->state) platform::PiecesState;
}

namespace platform {

EngineTurns::EngineTurns(WebKitWebView* view, Ask ask, std::uint64_t bytesPerTurn)
    : m_ask(ask), m_nBytesPerTurn(bytesPerTurn) {
    // A weak reference: waiting streams do not keep the view alive, and Send can tell when it is
    // gone.
    g_weak_ref_init(&m_view, view);
}

EngineTurns::~EngineTurns() {
    g_weak_ref_clear(&m_view);
}

// The object must be held by a shared_ptr, as shared_from_this needs one. The request carries its
// own reference, so an answer that comes after the wait gave up still finds the object.
void EngineTurns::Wait(GCancellable* cancellable) {
    std::unique_lock lock(m_mutex);
    if (m_bStopped)
        return;
    // Numbers the request, so a late answer to an earlier one does not end this wait: if request 1
    // timed out, this is 2, and its answer alone brings the count only to 1.
    const std::uint64_t ticket = ++m_nAsked;
    // Released because the call below may run Send right here, when this thread can own the main
    // context, and Send may lock the mutex through Stop.
    lock.unlock();
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT, Send, new std::shared_ptr<EngineTurns>(shared_from_this()),
        [](gpointer p) { delete static_cast<std::shared_ptr<EngineTurns>*>(p); });
    lock.lock();
    const auto until = std::chrono::steady_clock::now() + kLongestTurn;
    // Cancelling does not signal the condition variable, hence the short naps between checks.
    while (!m_bStopped && m_nAnswered < ticket && std::chrono::steady_clock::now() < until &&
           !g_cancellable_is_cancelled(cancellable))
        m_changed.wait_for(lock, kTurnPoll);
}

void EngineTurns::Stop() {
    std::lock_guard lock(m_mutex);
    m_bStopped = true;
    m_changed.notify_all();
}

void EngineTurns::Answer() {
    std::lock_guard lock(m_mutex);
    ++m_nAnswered;
    m_changed.notify_all();
}

gboolean EngineTurns::Send(gpointer self) {
    auto& turns = *static_cast<std::shared_ptr<EngineTurns>*>(self);
    // This takes a strong reference, so the view lives until the unref below.
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&turns->m_view));
    if (!view) {
        // No answer can come any more; stopping frees this wait and all later ones.
        turns->Stop();
        return G_SOURCE_REMOVE;
    }
    if (turns->m_ask == Ask::AtOnce) {
        webkit_web_view_send_message_to_page(
            view, webkit_user_message_new(kEngineTurnMessage, nullptr), nullptr, Replied,
            new std::shared_ptr<EngineTurns>(turns));
    } else {
        // Any request that the web process answers from its main loop after a
        // layout will do; this one changes nothing.
        webkit_web_view_can_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY, nullptr,
                                                    Answered,
                                                    new std::shared_ptr<EngineTurns>(turns));
    }
    g_object_unref(view);
    return G_SOURCE_REMOVE;
}

void EngineTurns::Replied(GObject* view, GAsyncResult* result, gpointer self) {
    // Takes over the reference that Send allocated and frees it on return.
    std::unique_ptr<std::shared_ptr<EngineTurns>> turns(
        static_cast<std::shared_ptr<EngineTurns>*>(self));
    // A failed message (no web process part) ends the turn as well.
    WebKitUserMessage* reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (reply)
        g_object_unref(reply);
    (*turns)->Answer();
}

void EngineTurns::Answered(GObject* view, GAsyncResult* result, gpointer self) {
    std::unique_ptr<std::shared_ptr<EngineTurns>> turns(
        static_cast<std::shared_ptr<EngineTurns>*>(self));
    // The result does not matter, only that it came.
    webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    (*turns)->Answer();
}

GInputStream* NewTextPiecesStream(int fd, std::uint64_t size, std::vector<std::uint64_t> cuts,
                                  const std::vector<std::uint32_t>& rows,
                                  std::shared_ptr<EngineTurns> turns, std::size_t blocksPerGroup) {
    auto* stream =
        static_cast<PemblorPiecesStream*>(g_object_new(pemblor_pieces_stream_get_type(), nullptr));
    PiecesState& s = stream->state;
    s.fd = fd;
    s.turns = std::move(turns);
    // n + 1 cuts bound n blocks. If the numbers do not fit, the stream stays without segments and
    // reads as empty, but still owns fd. The cuts must ascend, as each length is an unsigned
    // difference. Cuts 3, 50, 90 in a file of 92 bytes give 0-3, then 3-50 and 50-90 each between
    // markup, then 90-92.
    if (!cuts.empty() && cuts.back() <= size && rows.size() + 1 == cuts.size()) {
        s.segments.push_back({{}, 0, cuts.front()});
        const std::size_t pieces = cuts.size() - 1;
        for (std::size_t i = 0; i < pieces; ++i) {
            const bool groupStart = blocksPerGroup > 0 && i % blocksPerGroup == 0;
            if (groupStart) {
                const std::size_t end = std::min(pieces, i + blocksPerGroup);
                std::uint64_t groupRows = 0;
                for (std::size_t k = i; k < end; ++k)
                    groupRows += rows[k];
                // Summed in 64 bits and capped, so that a huge group does not wrap around to a
                // small row count.
                s.segments.push_back({PieceOpen(static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                          groupRows, std::numeric_limits<std::uint32_t>::max()))),
                                      0, 0, true});
            }
            // In a group's first block the group's markup has already asked for the turn.
            s.segments.push_back({PieceOpen(rows[i]), 0, 0, !groupStart});
            s.segments.push_back({{}, cuts[i], cuts[i + 1] - cuts[i]});
            s.segments.push_back({std::string(kPieceClose)});
            // The last group may be short: 5 blocks in groups of 2 close after blocks 2, 4 and 5.
            if (blocksPerGroup > 0 && ((i + 1) % blocksPerGroup == 0 || i + 1 == pieces))
                s.segments.push_back({std::string(kPieceClose)});
        }
        s.segments.push_back({{}, cuts.back(), size - cuts.back()});
    }
    return G_INPUT_STREAM(stream);
}

} // namespace platform
