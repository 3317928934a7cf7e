// Plain text in the ISO-2022 family: & < > are markup only in the single-byte
// state while shifted in; elsewhere they are halves of two-byte characters.
#pragma once

#include <string_view>

#include "byte_scan.h"

namespace render {

// True for a charset name that begins with "iso-2022-", in any case.
bool IsIso2022Charset(std::string_view charset);

// Follows the shift state of an ISO-2022 text fed in pieces and tells, for
// every run of bytes, whether its & < > may be escaped. Escape sequences
// (ESC, one of "(" ")" "$" "$(" "$)", a final byte 0x30-0x7E) and SO/SI pass
// through as they are; an ESC that starts no such sequence is an ordinary
// byte.
class Iso2022Tracker {
public:
    // Hands every byte of `piece` to `out(bytes, escapable)`, in order; the
    // bytes of an unfinished escape sequence are held until it ends.
    template <class Out> void Feed(std::string_view piece, Out&& out);
    // The end of the text: held bytes are ordinary ones.
    template <class Out> void Finish(Out&& out) { FlushHeld(out); }

    // Everything needed to go on from here, held bytes included.
    struct State {
        bool singleByte = true;
        bool shiftedIn = true;
        char held[4] = {};
        int nHeld = 0;
    };
    State Save() const { return m_state; }
    void Restore(const State& state) { m_state = state; }

private:
    static bool IsFinal(unsigned char c) { return c >= 0x30 && c <= 0x7E; }
    bool Escapable() const { return m_state.singleByte && m_state.shiftedIn; }
    template <class Out> void FlushHeld(Out& out) {
        if (m_state.nHeld > 0)
            out(std::string_view(m_state.held, static_cast<std::size_t>(m_state.nHeld)), false);
        m_state.nHeld = 0;
    }
    enum class Step { Held, Complete, Broken };
    // Takes `c` into the held sequence. Complete: the sequence is whole in
    // `held` and the state follows it; Broken: `c` does not continue it.
    Step Continue(unsigned char c);

    State m_state;
};

template <class Out> void Iso2022Tracker::Feed(std::string_view piece, Out&& out) {
    constexpr char kEsc = '\x1B';
    constexpr char kShiftOut = '\x0E';
    constexpr char kShiftIn = '\x0F';
    std::size_t i = 0;
    const std::size_t n = piece.size();
    while (i < n) {
        if (m_state.nHeld > 0) {
            const auto c = static_cast<unsigned char>(piece[i]);
            const Step step = Continue(c);
            if (step != Step::Broken) {
                if (step == Step::Complete)
                    FlushHeld(out);
                ++i;
                continue;
            }
            // Not a sequence: the ESC and what followed it are ordinary, and
            // this byte is read afresh.
            FlushHeld(out);
        }
        const std::size_t run =
            i + platform::FindAnyByte<kEsc, kShiftOut, kShiftIn>(piece.data() + i, n - i);
        if (run > i)
            out(piece.substr(i, run - i), Escapable());
        if (run == n)
            return;
        const char c = piece[run];
        if (c == kEsc) {
            m_state.held[0] = kEsc;
            m_state.nHeld = 1;
        } else {
            m_state.shiftedIn = c == kShiftIn;
            out(piece.substr(run, 1), false);
        }
        i = run + 1;
    }
}

} // namespace render
