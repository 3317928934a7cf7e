// Header texts of a mail as a person reads them, in UTF-8, on GMime's header
// utilities: RFC 2047 encoded words and their charsets, address lists, dates
// in the user's locale and RFC 2231 parameters. Undecodable pieces are shown as they stand.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mail {

// Unstructured text (Subject): encoded words decoded; an encoded word with an
// unknown charset or a broken encoding is kept raw. Bytes outside any encoded
// word are taken as UTF-8, else Shift_JIS, EUC-JP or ISO-8859-1.
std::string DecodeHeaderText(std::string_view raw);

// An address list (From, To, Cc) as "Name <addr>, addr"; the decoded raw text
// when it holds no address.
std::string DecodeAddressList(std::string_view raw);

// The text without the characters that set the direction of what follows
// them (embeddings, overrides, isolates, their ends and the direction marks),
// so that a header is shown in the order it was written.
std::string WithoutBidiControls(std::string_view text);

// The text as valid UTF-8, each byte that is not becoming U+FFFD; up to its
// first zero byte.
std::string ValidUtf8(std::string_view text);

// A text of the mail as the window shows it (header values, names, types,
// signers): valid UTF-8 (each byte that is not becomes U+FFFD) without the
// direction controls above.
std::string ShownText(std::string_view text);

// One mailbox of an address list: its decoded display name (may be empty)
// and its address (addr-spec) as written.
struct MailAddress {
    std::string name;
    std::string address;
};

// The mailboxes of an address list (From, To, Cc, Reply-To), the members of
// its groups among them, in order; none when it holds no address.
std::vector<MailAddress> ParseAddresses(std::string_view raw);

// The message ids of a References or In-Reply-To field, each with its angle
// brackets ("<id@host>"), in order.
std::vector<std::string> ParseMessageIds(std::string_view raw);

// A Date field in the user's locale and time zone; the decoded raw text when
// it is no date.
std::string FormatHeaderDate(std::string_view raw);

// The value of parameter `name` among the parsed parameters of a structured
// field (name, value as in the file), found as FieldValue::GetParam finds it
// (RFC 2231 forms included), converted from the charset an RFC 2231 value
// names, with RFC 2047 encoded words decoded; empty when there is none.
std::string DecodeParameter(const std::vector<std::pair<std::string, std::string>>& params,
                            std::string_view name);

} // namespace mail
