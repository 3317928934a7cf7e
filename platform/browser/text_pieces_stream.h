// The stream through which the view hands a plain-text page to the engine in
// blocks (text_pieces.h), read from the page file as the engine asks for it
// and no faster than the engine's web process takes it in.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <gio/gio.h>

typedef struct _WebKitWebView WebKitWebView;

namespace platform {

// Paces a stream to a web view: each wait returns once the web process has
// answered a request sent after everything handed over so far, that is once
// it has taken in the blocks before. The page then never waits on a backlog
// of text: between two blocks the web process is free for input and drawing.
class EngineTurns : public std::enable_shared_from_this<EngineTurns> {
public:
    // How a turn asks the web process: with a request that has it bring the
    // page's layout up to date first (a plain-text page, whose blocks are laid
    // out as they come), or with a message it answers at once (an HTML page,
    // whose layout the engine does when it draws).
    enum class Ask { AfterLayout, AtOnce };
    // On the main thread. A turn comes before every block, or, with
    // bytesPerTurn, before the block that follows that many bytes or more
    // since the last turn.
    explicit EngineTurns(WebKitWebView* view, Ask ask = Ask::AfterLayout,
                         std::uint64_t bytesPerTurn = 0);
    std::uint64_t BytesPerTurn() const { return m_nBytesPerTurn; }
    ~EngineTurns();
    EngineTurns(const EngineTurns&) = delete;
    EngineTurns& operator=(const EngineTurns&) = delete;

    // From the thread that reads the stream. Gives up after a while, and at
    // once when cancelled or stopped.
    void Wait(GCancellable* cancellable);
    // From any thread: every wait, now and later, returns at once.
    void Stop();

private:
    static gboolean Send(gpointer self);
    static void Answered(GObject* view, GAsyncResult* result, gpointer self);
    static void Replied(GObject* view, GAsyncResult* result, gpointer self);
    void Answer();

    GWeakRef m_view;
    Ask m_ask;
    std::uint64_t m_nBytesPerTurn;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_nAsked = 0;
    std::uint64_t m_nAnswered = 0;
    bool m_bStopped = false;
};

// A new stream of the page file open at fd (which it takes over and closes),
// of the given size, in the blocks that cuts give, with their rows
// (PieceRows): the bytes of JoinPieces over the file. Before each block but the first it waits its
// turn (without turns it does not wait). A file that has become shorter ends the stream with an
// error.
// With blocksPerGroup, every so many blocks are wrapped in one more block
// (PiecesSize's bytes then): a layout of the page then visits the groups and
// the blocks of the groups on the screen, not every block.
GInputStream* NewTextPiecesStream(int fd, std::uint64_t size, std::vector<std::uint64_t> cuts,
                                  const std::vector<std::uint32_t>& rows,
                                  std::shared_ptr<EngineTurns> turns,
                                  std::size_t blocksPerGroup = 0);

} // namespace platform
