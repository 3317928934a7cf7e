/*
 * Checks how mail::MailSource turns the bytes of a mail file into a tree of MimePart nodes. The
 * table test and the buffer test share one path: the bytes go to a temporary file, the file is
 * opened and parsed, and the tree is flattened to one line of types, offsets and lengths that is
 * compared with a literal. Offsets count bytes from the start of the file, so one byte more in a
 * mail moves the later numbers. The other tests look at field values, at copying parts and at the
 * nesting limit, once on a thread with a small stack.
 */
#include "mail_source.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <pthread.h>

using mail::MailSource;
using mail::MimePart;
using testing_support::TempDir;

namespace {

// "type/subtype@offset+length" with the children in braces.
std::string Describe(const MimePart& p) {
    // The slash is written even when the subtype is empty, so such a type shows as
    // "content-type/@26+0". A multipart prints its numbers too: in the cases below its length is
    // 0, and a nested one has the offset where its reading stopped, such as 153 in
    // NestedMultipart, just behind the 7 bytes of the inner close delimiter at 146.
    std::string s = p.contentType.value + "/" + p.contentType.subtype + "@" +
                    std::to_string(p.bodyOffset) + "+" + std::to_string(p.bodyLength);
    // Without children there are no braces, so a multipart that got no part looks like a leaf, as
    // "multipart/alternative@153+0" does in one case below.
    if (!p.children.empty()) {
        s += "{";
        for (std::size_t i = 0; i < p.children.size(); ++i)
            s += (i ? "," : "") + Describe(p.children[i]);
        s += "}";
    }
    return s;
}

// Each call writes the same name in dir, so one directory serves many mails in a row. A failed
// open comes back as text that equals no expected tree, so it shows up in the caller's own
// comparison. Callers that want fields and not the summary pass root.
std::string ParseFile(const TempDir& dir, const std::string& bytes, MimePart* root = nullptr) {
    MailSource src;
    if (!src.Open(dir.Write("m.eml", bytes)))
        return "open failed";
    // EXPECT and not ASSERT, because ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_TRUE(src.Parse());
    // Parse must leave the read position at the start of the file, however far it had to read.
    EXPECT_EQ(src.Tell(), 0u);
    // The tree is copied out, because src and its root are destroyed when this function returns.
    if (root)
        *root = src.root;
    return Describe(src.root);
}

// One row of the table: a whole mail file and the summary that Describe must give for it.
struct ParseCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold nothing but
    // letters, digits and underscores.
    const char* name;
    // The rows build this from plain literals, which end at the first zero byte; a mail with a
    // zero inside would need an explicit length.
    std::string bytes;
    // To work one out, add up the bytes. In SimpleMultipart the header block takes 45, the line
    // "--b" with CR LF ends at 50, the part's header with its empty line takes 27 more, so the
    // part's body starts at 77; "Hi" and CR LF make its length 4.
    std::string tree;
};

// The rows run under the suite name Cases/MimeParserTest, so they do not clash with the plain
// MimeParserTest tests below, which are built on ::testing::Test and not on this class.
class MimeParserTest : public ::testing::TestWithParam<ParseCase> {};

// In these trees a part's length includes the line end before the next delimiter line, and a part
// without that line end, or without a following delimiter, runs on to the end of the file. A
// change in either rule shifts numbers in many rows at once.
TEST_P(MimeParserTest, BuildsTree) {
    TempDir dir;
    EXPECT_EQ(ParseFile(dir, GetParam().bytes), GetParam().tree);
}

// Offsets below were checked against string searches on the same bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MimeParserTest,
    ::testing::Values(
        ParseCase{"NoContentType", "Subject: x\r\n\r\nbody\r\n", "text/plain@14+6"},
        ParseCase{"HeaderOnlyAtEof", "Subject: x\r\n", "text/plain@12+0"},
        // The last header of a header-only file is examined, with or without a line end.
        ParseCase{"HeaderOnlyLastHeaderWithEnd", "Subject: x\r\nContent-Type: text/html\r\n",
                  "text/html@37+0"},
        ParseCase{"HeaderOnlyLastHeaderWithoutEnd", "Subject: x\r\nContent-Type: text/html",
                  "text/html@35+0"},
        ParseCase{"HeaderOnlyLfLastHeader", "Content-Type: image/gif\n", "image/gif@24+0"},
        // An empty line ends the header block even before a blank.
        ParseCase{"BodyFirstLineIndented", "Subject: x\r\n\r\n indented\r\n", "text/plain@14+11"},
        ParseCase{"BodyFirstLineTab", "Content-Type: text/html\n\n\tx\n", "text/html@25+3"},
        ParseCase{"EmptyFile", "", "text/plain@0+0"},
        ParseCase{"OddNameForms", "CONTENT-TYPE :text/html\r\n\r\n", "text/html@27+0"},
        ParseCase{"NameWithSuffixCounts", "Content-Type-X: image/gif\r\n\r\nx", "image/gif@29+1"},
        ParseCase{"FoldedField", "Content-Type: text/html;\r\n charset=x\r\n\r\n",
                  "text/html@40+0"},
        ParseCase{"LineWithoutColon", "content-type text/html\r\n\r\n", "content-type/@26+0"},
        ParseCase{"TwoContentTypes", "Content-Type: text/html\r\nContent-Type: image\r\n\r\n",
                  "image/html@48+0"},
        ParseCase{"SimpleMultipart",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "--b\r\nContent-Type: text/html\r\n\r\nHi\r\n--b--\r\n",
                  "multipart/mixed@45+0{text/html@77+4}"},
        ParseCase{"PreambleAndEpilogue",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "pre\r\n--b\r\n\r\nA\r\n--b\r\n\r\nB\r\n--b--\r\n--b\r\n\r\nepilogue\r\n",
                  "multipart/mixed@45+0{text/plain@57+3,text/plain@67+3}"},
        ParseCase{"NotDelimiters",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "--b\r\n\r\n--b x\r\n--B\r\n--bb\r\n --b\r\n--b-\r\n--b--x\r\n--b -\r\n"
                  "--b--\r\n",
                  "multipart/mixed@45+0{text/plain@52+45}"},
        // Delimiter lines may end in blanks.
        ParseCase{"DelimitersWithTrailingBlanks",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "--b \t\r\n\r\nA\r\n--b\t\r\n\r\nB\r\n--b-- \r\n--b\r\n\r\nepi\r\n",
                  "multipart/mixed@45+0{text/plain@54+3,text/plain@65+3}"},
        ParseCase{"BoundaryEndingInBlank",
                  "Content-Type: multipart/mixed; boundary=\"b \"\r\n\r\n"
                  "--b\r\n\r\nno\r\n--b  \r\n\r\nA\r\n--b --\r\n",
                  "multipart/mixed@48+0{text/plain@68+3}"},
        ParseCase{"PartBodyFirstLineIndented",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\n\tx\r\n--b--\r\n",
                  "multipart/mixed@45+0{text/plain@52+4}"},
        ParseCase{
            "NoCloseDelimiter",
            "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nA\r\n--b\r\n\r\nB\r\n",
            "multipart/mixed@45+0{text/plain@52+3,text/plain@62+3}"},
        // A close delimiter as the last bytes of the file closes, with or without a line end.
        ParseCase{"CloseDelimiterWithoutLineEnd",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nA\r\n--b--",
                  "multipart/mixed@45+0{text/plain@52+3}"},
        ParseCase{"CloseDelimiterWithLineEnd",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nA\r\n--b--\r\n",
                  "multipart/mixed@45+0{text/plain@52+3}"},
        ParseCase{"CloseDelimiterWithBlanksAtEof",
                  "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nA\n--b-- \t",
                  "multipart/mixed@43+0{text/plain@48+2}"},
        ParseCase{"DelimiterAtEof",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nA\r\n--b",
                  "multipart/mixed@45+0{text/plain@52+3,text/plain@58+0}"},
        ParseCase{"UnclosedLastLineWithoutEnd",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nA\r\nB",
                  "multipart/mixed@45+0{text/plain@52+4}"},
        ParseCase{"NoBoundaryParameter",
                  "Content-Type: multipart/mixed\r\n\r\n--\r\n\r\nA\r\n----\r\n",
                  "multipart/mixed@33+0{text/plain@39+3}"},
        ParseCase{"PartWithoutBlankLine",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "--b\r\nx\r\n--b\r\n\r\nA\r\n--b--\r\n",
                  "multipart/mixed@45+0{text/plain@60+3}"},
        ParseCase{"NestedMultipart",
                  "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                  "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
                  "--i\r\n\r\nP\r\n--i\r\nContent-Type: text/html\r\n\r\nH\r\n--i--\r\n"
                  "--o\r\n\r\nT\r\n--o--\r\n",
                  "multipart/mixed@45+0{multipart/alternative@153+0{text/plain@108+3,"
                  "text/html@143+3},text/plain@160+3}"},
        ParseCase{"NestedWithoutInnerClose",
                  "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                  "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
                  "--i\r\n\r\nP\r\n--o\r\n\r\nT\r\n--o--\r\n",
                  "multipart/mixed@45+0{multipart/alternative@111+0{text/plain@108+3},"
                  "text/plain@118+3}"},
        // The enclosing close delimiter, with trailing blanks, ends the inner one too.
        ParseCase{"InnerEndedByEnclosingClose",
                  "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                  "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
                  "--i\r\n\r\nP\r\n--o-- \t\r\n--o\r\n\r\nE\r\n",
                  "multipart/mixed@45+0{multipart/alternative@111+0{text/plain@108+3}}"},
        // An empty alternative that the next part of its parent ends; a
        // grandparent's delimiter ends two levels at once.
        ParseCase{"EmptyInnerAndGrandparentDelimiter",
                  "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                  "--o\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
                  "--r\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
                  "--r\r\n\r\nA\r\n--o\r\n\r\nB\r\n--o--\r\n",
                  "multipart/mixed@45+0{multipart/related@163+0{multipart/alternative@153+0,"
                  "text/plain@160+3},text/plain@170+3}"},
        // A longer line that merely begins with the enclosing delimiter is body text.
        ParseCase{"EnclosingPrefixIsText",
                  "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                  "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
                  "--i\r\n\r\nP\r\n--ox\r\n--i--\r\n--o--\r\n",
                  "multipart/mixed@45+0{multipart/alternative@124+0{text/plain@108+9}}"},
        ParseCase{"NestedWithoutAnyClose",
                  "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                  "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
                  "--i\r\n\r\nP\r\n--i\r\nContent-Type: text/html\r\n\r\nH\r\n",
                  "multipart/mixed@45+0{multipart/alternative@146+0{text/plain@108+3,"
                  "text/html@143+3}}"},
        ParseCase{"EmptyChild",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\n--b--\r\n",
                  "multipart/mixed@45+0{text/plain@52+0}"},
        ParseCase{
            "MessageRfc822IsLeaf",
            "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
            "--b\r\nContent-Type: message/rfc822\r\n\r\n"
            "Content-Type: multipart/mixed; boundary=c\r\n\r\n--c\r\n\r\nx\r\n--c--\r\n--b--\r\n",
            "multipart/mixed@45+0{message/rfc822@82+62}"},
        // A digest's parts without a Content-Type are mails (RFC 2046 5.1.5);
        // typed ones keep their type, and the default inside a multipart
        // within the digest is text again.
        ParseCase{"DigestPartsAreMails",
                  "Content-Type: multipart/digest; boundary=d\r\n\r\n"
                  "--d\r\n\r\nSubject: one\r\n\r\nA\r\n"
                  "--d\r\nContent-Type: text/plain\r\n\r\nB\r\n"
                  "--d\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
                  "--m\r\n\r\nC\r\n--m--\r\n"
                  "--d--\r\n",
                  "multipart/digest@46+0{message/rfc822@53+19,text/plain@105+3,"
                  "multipart/mixed@175+0{text/plain@165+3}}"},
        ParseCase{"DigestTypeWithoutValueIsTheDefault",
                  "Content-Type: Multipart/Digest; boundary=d\r\n\r\n"
                  "--d\r\nContent-Type: ;\r\n\r\nSubject: x\r\n--d--\r\n",
                  "multipart/digest@46+0{message/rfc822@70+12}"},
        // Unix line ends parse like their CR LF twins, with their own offsets.
        ParseCase{"LfOnlyMultipart",
                  "Content-Type: multipart/mixed; boundary=b\n\n"
                  "--b\nContent-Type: text/html\n\nHi\n--b--\n",
                  "multipart/mixed@43+0{text/html@72+3}"},
        ParseCase{"LfOnlySimple", "Subject: x\n\nbody\n", "text/plain@12+5"},
        ParseCase{"CrCrLfDelimiter",
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\r\n\r\nA\r\n--b--\r\n",
                  "multipart/mixed@45+0{text/plain@53+3}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Delimiter lines and the lines before them cross the read buffer's refills
// at every offset around its size.
TEST(MimeParserTest, DelimitersAroundReadBufferRefills) {
    // One directory for all rounds; each mail overwrites the one before.
    TempDir dir;
    // 52 bytes: 45 for the header block and 7 for the delimiter line and the empty line. That is
    // where the first part's body begins. The head keeps CR LF even in the rounds where the rest
    // of the mail uses LF.
    const std::string head = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\n";
    constexpr std::size_t kBuffer = platform::InputFile::kBufferSize;
    // 41 positions for the second delimiter line, each tried with both line ends, so the buffer's
    // edge falls before, inside and after the delimiter and the line end in front of it.
    for (std::size_t at = kBuffer - 20; at <= kBuffer + 20; ++at) {
        for (const std::string end : {"\r\n", "\n"}) {
            // Filler lines of 10 bytes, then one line that ends the part at `at`.
            std::string body;
            // Stops when 11 to 20 bytes are left up to `at`, given that `at` starts above 72. The
            // closing line of 'y' therefore has room for its line end, and the unsigned
            // subtraction below cannot wrap around.
            while (body.size() + head.size() + 20 < at)
                body += "xxxxxxxx" + end;
            body += std::string(at - head.size() - body.size() - end.size(), 'y') + end;
            // The delimiter starts exactly at `at`. Its part has an empty header block and a body
            // of "z" with one line end.
            const std::string mail = head + body + "--b" + end + end + "z" + end + "--b--" + end;
            // Skips the 3 bytes of the delimiter, its line end and the empty line: `at` + 7 with
            // CR LF, `at` + 5 with LF.
            const std::string second = std::to_string(at + 3 + 2 * end.size());
            EXPECT_EQ(ParseFile(dir, mail), "multipart/mixed@45+0{text/plain@52+" +
                                                std::to_string(at - 52) + ",text/plain@" + second +
                                                "+" + std::to_string(1 + end.size()) + "}")
                << at << " " << end.size();
        }
    }
}

// A mail without a Content-Type gets a complete default, with exactly one parameter, so later code
// can read the charset as if the mail had named it.
TEST(MimeParserTest, DefaultTypeAndParamsOfMessageWithoutContentType) {
    TempDir dir;
    MimePart root;
    ParseFile(dir, "From: a\r\n\r\nx\r\n", &root);
    ASSERT_EQ(root.contentType.params.size(), 1u);
    EXPECT_EQ(root.contentType.params[0].name, "charset");
    EXPECT_EQ(root.contentType.params[0].value, "us-ascii");
}

// A Content-Type that has a parameter but no type still ends up as text. The other two fields show
// that blanks and a tab before a value are skipped and that values are stored in lower case.
TEST(MimeParserTest, FieldsAndDefaultAppendAfterStoredParams) {
    TempDir dir;
    MimePart root;
    ParseFile(dir,
              "Content-Type: ; x=1\r\nContent-Transfer-Encoding:  \tBase64\r\n"
              "Content-Disposition: attachment; filename=\"a b.txt\"\r\n\r\n",
              &root);
    EXPECT_EQ(root.contentType.value, "text");
    EXPECT_EQ(root.contentTransferEncoding.value, "base64");
    EXPECT_EQ(root.contentDisposition.value, "attachment");
    std::string name;
    // Parameter names are found whatever their case, and the quotes around the value are gone
    // while the blank inside it stays.
    EXPECT_TRUE(root.contentDisposition.GetParam("FILENAME", name));
    EXPECT_EQ(name, "a b.txt");
}

// Uses a stored mail and not a literal. The ASSERT on the number of children has to come before
// the lines that index them.
TEST(MimeParserTest, LoadFixtureFromFile) {
    MailSource src;
    ASSERT_TRUE(src.Open(testing_support::DataPath("alternative.eml")));
    ASSERT_TRUE(src.Parse());
    ASSERT_EQ(src.root.children.size(), 2u);
    EXPECT_EQ(src.root.children[0].contentType.subtype, "plain");
    EXPECT_EQ(src.root.children[1].contentType.subtype, "html");
    EXPECT_EQ(src.root.children[1].contentTransferEncoding.value, "quoted-printable");
}

// Parts hold their children by value, so copying a part must copy the whole tree beneath it.
TEST(MimePartTest, DeepCopyAndAssignment) {
    MimePart leaf;
    leaf.contentType.Parse("text/plain; charset=x");
    MimePart mid;
    mid.contentType.Parse("multipart/alternative; boundary=i");
    mid.children = {leaf, leaf};
    auto top = std::make_unique<MimePart>();
    top->contentType.Parse("multipart/mixed; boundary=o");
    top->children = {mid};
    MimePart copy = *top;
    // The source is destroyed before the copy is read; a child shared between the two would be
    // gone by now.
    top.reset();
    ASSERT_EQ(copy.children.size(), 1u);
    ASSERT_EQ(copy.children[0].children.size(), 2u);
    EXPECT_EQ(copy.children[0].children[1].contentType.params[0].value, "x");

    MimePart five;
    // Starts with more children than the source has, so the assignment must also drop the surplus:
    // 5 become 2.
    five.children.resize(5);
    five = copy.children[0];
    EXPECT_EQ(five.children.size(), 2u);
    EXPECT_EQ(Describe(five), Describe(copy.children[0]));

    // A part that was never parsed has zero offsets and empty fields, which the parser's callers
    // can take as the starting state.
    const MimePart fresh;
    EXPECT_EQ(fresh.bodyOffset, 0u);
    EXPECT_EQ(fresh.bodyLength, 0u);
    EXPECT_TRUE(fresh.contentType.value.empty() && fresh.contentTransferEncoding.params.empty());
    EXPECT_TRUE(fresh.children.empty());
}

// Builds a mail in which each multipart is the first part of the one before. The number in the
// boundary keeps the levels apart, and no close delimiter is written, so the levels all end at the
// end of the file. Built in a loop, it can go far deeper than a recursion could.
std::string NestedMail(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
             std::to_string(i) + "\r\n";
    // The empty line ends the empty header block of the innermost part, whose body is the line
    // after it.
    s += "\r\ninner\r\n";
    return s;
}

// Counts levels along the first children, a leaf being 1, so two nested multiparts around a text
// give 3. It calls itself once a level, which is fine because the parser limits the depth of the
// trees it gets here.
int Depth(const MimePart& p) {
    return p.children.empty() ? 1 : 1 + Depth(p.children[0]);
}

// Exactly at the limit nothing is cut off: the multiparts take kMaxMultipartDepth levels and the
// text inside the last one adds one more.
TEST(MimeParserTest, NestingWithinLimitIsParsedWhole) {
    TempDir dir;
    MimePart root;
    ParseFile(dir, NestedMail(static_cast<int>(mail::kMaxMultipartDepth)), &root);
    EXPECT_EQ(Depth(root), static_cast<int>(mail::kMaxMultipartDepth) + 1);
}

// The same kind of mail far beyond the limit. The multipart that would go one level too deep stays
// in the tree as a leaf with its own type, and the work must fit into a stack of 512 KiB.
TEST(MimeParserTest, DeeperMultipartIsKeptAsLeafOnSmallStack) {
    TempDir dir;
    const std::string path = dir.Write("deep.eml", NestedMail(100000));
    // Carries the input to the thread and the findings back, so the checks can run on the test's
    // own thread. The depth stays 0 if opening or parsing fails, which then fails the comparison
    // below.
    struct Result {
        std::string path;
        int depth = 0;
        std::string leafType;
    } result{path, 0, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Far less than the usual default of a thread on Linux, so recursion that follows the mail's
    // 100000 levels would run out of stack here.
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    // Captures nothing, which is what lets the lambda convert to the plain function pointer that
    // pthread_create takes; its data comes through arg.
    auto body = [](void* arg) -> void* {
        auto* r = static_cast<Result*>(arg);
        {
            // Lives in an inner block, so the tree is also destroyed on the small stack before the
            // thread returns.
            MailSource src;
            if (src.Open(r->path) && src.Parse()) {
                r->depth = Depth(src.root);
                const MimePart* p = &src.root;
                // Walks down in a loop to the same leaf that Depth counted last.
                while (!p->children.empty())
                    p = &p->children[0];
                r->leafType = p->contentType.value;
            }
        }
        return nullptr;
    };
    // Must stop the test on failure, since joining a thread that was never started is undefined.
    // `result` stays valid for the thread because this function waits for it before going on.
    ASSERT_EQ(pthread_create(&thread, &attr, body, &result), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // The deepest allowed multiparts plus the leaf, the same depth as for a mail exactly at the
    // limit.
    EXPECT_EQ(result.depth, static_cast<int>(mail::kMaxMultipartDepth) + 1);
    EXPECT_EQ(result.leafType, "multipart");
}

} // namespace
