// The registry functions over the per-user key file.
#include "registry.h"

#include "settings_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace platform;
using settings_test::ConfigHomeTest;
using settings_test::ScopedEnv;
namespace fs = std::filesystem;

using Bytes = std::vector<BYTE>;
using namespace std::string_literals;

// Most tests want both rights. The test of access rights asks for KEY_READ or KEY_WRITE alone
// instead.
constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;

// Closes a handle at the end of a scope.
class Key {
public:
    Key() = default;
    explicit Key(HKEY h) : m_h(h) {}
    ~Key() {
        if (m_h)
            RegCloseKey(m_h);
    }
    // Copying is ruled out because two Key objects with one handle would both close it, and the
    // second RegCloseKey would act on a handle that is already closed.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return m_h; }
    // Gives the registry call the member itself to write to. It does not close a handle already
    // held, so one Key should receive at most one successful open or create.
    HKEY* out() { return &m_h; }

private:
    HKEY m_h;
};

LONG Open(const char* path, Key& key, REGSAM access = kAccess) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, access, key.out());
}

// Passes the same fixed options for each path below HKEY_CURRENT_USER. Tests that create below
// another handle or with other options call RegCreateKeyExA directly.
LONG Create(const char* path, Key& key, DWORD* disposition = nullptr) {
    return RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                           nullptr, key.out(), disposition);
}

// Hands over the bytes as they are, with no terminator added for strings. An empty vector gives a
// size of 0, where data() may be null; the registry accepts that pair.
LONG Set(HKEY key, const char* name, DWORD type, const Bytes& data) {
    return RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Splits the number by shifts, so the stored order is low byte first whatever the host's byte
// order. For example, 0x1234 becomes 34 12 00 00.
LONG SetDword(HKEY key, const char* name, std::uint32_t n) {
    return Set(key, name, REG_DWORD,
               {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16),
                static_cast<BYTE>(n >> 24)});
}

// The result of one query. It stays an aggregate so that expected results can be written as
// {status, type, data}.
struct Read {
    // -1 stands for "not queried yet" and differs from ERROR_SUCCESS, so an unused Read cannot
    // pass for a good one.
    LONG status = -1;
    DWORD type = REG_NONE;
    Bytes data;
};

// Queries twice: first with no buffer to learn the size, then with a buffer of that size. On
// failure, status tells the reason, and after a failed first call data is empty.
Read Get(HKEY key, const char* name) {
    Read r;
    DWORD size = 0;
    r.status = RegQueryValueExA(key, name, nullptr, &r.type, nullptr, &size);
    if (r.status != ERROR_SUCCESS)
        return r;
    r.data.resize(size);
    r.status = RegQueryValueExA(key, name, nullptr, &r.type, r.data.data(), &size);
    // The second call writes the size it found, which can differ from the first if the store was
    // rewritten in between. Trimming to it drops unused bytes at the end.
    r.data.resize(size);
    return r;
}

// The REG_DWORD `name` of the key at `path`, or nullopt when it cannot be read.
std::optional<std::uint32_t> DwordAt(const char* path, const char* name) {
    // Opens the key anew for each call, so the answer comes through the path and does not depend
    // on a handle the test already holds.
    Key key;
    if (Open(path, key) != ERROR_SUCCESS)
        return std::nullopt;
    const Read r = Get(key.get(), name);
    // The size is checked as well as the type, because a REG_DWORD can be stored with another
    // length, such as two bytes. The code below indexes bytes 0 to 3.
    if (r.status != ERROR_SUCCESS || r.type != REG_DWORD || r.data.size() != 4)
        return std::nullopt;
    // Reverses SetDword: 2c 01 00 00 gives 0x2c + 0x100 = 0x12c. Each byte is widened to unsigned
    // before the shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
    return static_cast<std::uint32_t>(r.data[0]) | static_cast<std::uint32_t>(r.data[1]) << 8 |
           static_cast<std::uint32_t>(r.data[2]) << 16 |
           static_cast<std::uint32_t>(r.data[3]) << 24;
}

constexpr char kProduct[] = "Software\\Quor\\Pemblor";
// A direct child of kProduct. Creating it from nothing therefore also creates kProduct and the key
// above that.
constexpr char kDisplay[] = "Software\\Quor\\Pemblor\\Display";

using RegistryTest = ConfigHomeTest;

// With no store at all, "Software" opens in any of the tried spellings, and an empty or null path
// opens the predefined key itself. A key below Software is still missing.
TEST_F(RegistryTest, SoftwareExistsBeforeAnythingIsStored) {
    for (const char* path :
         {"Software", "SOFTWARE", "software", "", static_cast<const char*>(nullptr)}) {
        Key key;
        EXPECT_EQ(Open(path, key), ERROR_SUCCESS) << (path ? path : "(null)");
        EXPECT_TRUE(key.get());
    }
    Key maker;
    EXPECT_EQ(Open("Software\\Quor", maker), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(maker.get());
    // Reading stores nothing.
    EXPECT_FALSE(fs::exists(StoreFolder()));
}

// One create call on a three-level path must leave a group line for each level below Software, and
// each level must then open by itself.
TEST_F(RegistryTest, CreateMakesEveryKeyOnThePath) {
    Key display;
    DWORD disposition = 0;
    ASSERT_EQ(Create(kDisplay, display, &disposition), ERROR_SUCCESS);
    EXPECT_TRUE(display.get());
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    const std::vector<std::string> groups = {"[Software\\Quor]", "[Software\\Quor\\Pemblor]",
                                             "[Software\\Quor\\Pemblor\\Display]"};
    for (const auto& group : groups)
        EXPECT_TRUE(HasLine(group)) << group;
    // The predefined key needs no group of its own.
    EXPECT_FALSE(HasLine("[Software]"));
    for (const char* path : {"Software\\Quor", kProduct, kDisplay}) {
        Key key;
        EXPECT_EQ(Open(path, key), ERROR_SUCCESS) << path;
    }

    // The text is kept to show that creating a key that already exists is a plain open: the
    // disposition says so and the store stays byte for byte the same.
    const std::string before = ReadStore();
    Key again;
    ASSERT_EQ(Create(kDisplay, again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Two opens of one key give two handles, each of which has to be closed.
    EXPECT_NE(again.get(), display.get());
    EXPECT_EQ(ReadStore(), before);
}

// Paths are relative to the handle passed in. The keys are built in steps from Software, then read
// back by the full path from HKEY_CURRENT_USER to show that both routes reach the same key.
TEST_F(RegistryTest, CreateBelowAnOpenKey) {
    Key software;
    ASSERT_EQ(Open("Software", software), ERROR_SUCCESS);
    Key maker;
    ASSERT_EQ(RegCreateKeyExA(software.get(), "Quor", 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                              nullptr, maker.out(), nullptr),
              ERROR_SUCCESS);
    Key deep;
    ASSERT_EQ(RegCreateKeyExA(maker.get(), "Pemblor\\Display", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              kAccess, nullptr, deep.out(), nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetDword(deep.get(), "x", 3), ERROR_SUCCESS);
    EXPECT_EQ(DwordAt(kDisplay, "x"), 3u);
    Key product;
    EXPECT_EQ(RegOpenKeyExA(maker.get(), "Pemblor", 0, kAccess, product.out()), ERROR_SUCCESS);
}

// Lookup ignores case, but the group line keeps the spelling used when each level was first
// created.
TEST_F(RegistryTest, KeyNamesIgnoreCaseAndKeepTheirSpelling) {
    Key product;
    ASSERT_EQ(Create(kProduct, product), ERROR_SUCCESS);
    Key shouted;
    ASSERT_EQ(Open("SOFTWARE\\quor\\PEMBLOR", shouted), ERROR_SUCCESS);
    Key display;
    DWORD disposition = 0;
    // The parent handle was opened as SOFTWARE\quor\PEMBLOR. The new group must still begin with
    // the stored Software\Quor\Pemblor, or the file would hold two spellings of one parent.
    ASSERT_EQ(RegCreateKeyExA(shouted.get(), "Display", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              kAccess, nullptr, display.out(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_TRUE(HasLine("[Software\\Quor\\Pemblor\\Display]"));
    Key lower;
    ASSERT_EQ(Create("software\\quor\\pemblor\\display", lower, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(RegistryTest, ValueNamesIgnoreCase) {
    Key display;
    ASSERT_EQ(Create(kDisplay, display), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(display.get(), "Width", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(display.get(), "WIDTH", 2), ERROR_SUCCESS);
    EXPECT_EQ(DwordAt(kDisplay, "width"), 2u);
    // Counts lines in both spellings. Reading back 2 alone would not rule out a leftover second
    // line for the same value.
    int widthLines = 0;
    for (const auto& line : StoreLines())
        widthLines += line.rfind("Width=", 0) == 0 || line.rfind("WIDTH=", 0) == 0;
    EXPECT_EQ(widthLines, 1);
    // The overwrite changes the number but keeps the first spelling of the name.
    EXPECT_TRUE(HasLine("Width=dword:00000002"));
}

// The size argument works both ways: the capacity goes in and the stored length comes out. A
// buffer that is too short gets ERROR_MORE_DATA, yet still learns the type and the needed size.
TEST_F(RegistryTest, QueryReportsSizesAndRefusesShortBuffers) {
    Key display;
    ASSERT_EQ(Create(kDisplay, display), ERROR_SUCCESS);
    const Bytes stored = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(Set(display.get(), "v", REG_BINARY, stored), ERROR_SUCCESS);

    struct Case {
        DWORD bufferSize;
        LONG status;
        bool copied;
    };
    const Case cases[] = {
        {0, ERROR_MORE_DATA, false},
        {5, ERROR_MORE_DATA, false},
        {6, ERROR_SUCCESS, true},
        {10, ERROR_SUCCESS, true},
    };
    for (const auto& c : cases) {
        // The real buffer has 16 bytes whatever capacity is claimed, and the 0xAA filling shows
        // any byte written. With capacity 5 all 16 must stay 0xAA; with 10 just the first 6
        // change.
        Bytes buffer(16, 0xAA);
        DWORD type = REG_NONE;
        DWORD size = c.bufferSize;
        EXPECT_EQ(RegQueryValueExA(display.get(), "v", nullptr, &type, buffer.data(), &size),
                  c.status)
            << c.bufferSize;
        EXPECT_EQ(type, REG_BINARY);
        EXPECT_EQ(size, stored.size());
        Bytes expected(16, 0xAA);
        if (c.copied)
            std::copy(stored.begin(), stored.end(), expected.begin());
        EXPECT_EQ(buffer, expected) << c.bufferSize;
    }

    // Without a buffer: type and size only, with or without a type pointer.
    DWORD type = REG_NONE;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(display.get(), "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, stored.size());
    EXPECT_EQ(RegQueryValueExA(display.get(), "v", nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
}

// Covers absent values, argument pairs that contradict each other, and names and paths the text
// format cannot hold. A refused write must leave the store untouched.
TEST_F(RegistryTest, MissingValuesAndBadArguments) {
    Key display;
    ASSERT_EQ(Create(kDisplay, display), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(display.get(), "x", 1), ERROR_SUCCESS);
    BYTE buffer[4] = {};
    DWORD size = sizeof buffer;
    DWORD reserved = 0;
    EXPECT_EQ(Get(display.get(), "y").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(display.get(), nullptr).status, ERROR_FILE_NOT_FOUND);
    // A buffer without a size pointer is refused, as the call could not know how much room there
    // is.
    EXPECT_EQ(RegQueryValueExA(display.get(), "x", nullptr, nullptr, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(display.get(), "x", &reserved, nullptr, buffer, &size),
              ERROR_INVALID_PARAMETER);
    // A null pointer is refused when the size claims two bytes. The next call shows that null with
    // size 0 is a valid empty value.
    EXPECT_EQ(RegSetValueExA(display.get(), "x", 0, REG_BINARY, nullptr, 2),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(display.get(), "empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);

    // Taken after the value "empty" was stored, so the later comparisons cover just the refused
    // names and paths.
    const std::string before = ReadStore();
    // Names are stored as text in front of "=", so a name such as "a=b" or "[x]" could be read
    // back as something else. Edge spaces, tabs, non-ASCII bytes, and empty or null names are
    // refused too.
    for (const char* name : {"", "a=b", "[x]", "x[de]", "#c", " lead", "trail ", "tab\there",
                             "\xe3\x81\x82", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(SetDword(display.get(), name, 7), ERROR_INVALID_PARAMETER)
            << (name ? name : "(null)");
    }
    EXPECT_EQ(ReadStore(), before);

    // Covers a leading, a doubled and a trailing backslash, then characters that would break a
    // group line: brackets and a line feed. Open reports the same error as Create instead of
    // saying the key is missing.
    for (const char* path : {"\\Software", "Software\\\\Quor", "Software\\Quor\\", "Software\\a[b]",
                             "Software\\new\nline"}) {
        Key key;
        EXPECT_EQ(Create(path, key), ERROR_INVALID_PARAMETER) << path;
        EXPECT_FALSE(key.get());
        EXPECT_EQ(Open(path, key), ERROR_INVALID_PARAMETER) << path;
    }
    EXPECT_EQ(ReadStore(), before);

    Key volatileKey;
    // An option of 1 in place of REG_OPTION_NON_VOLATILE asks for a volatile key, which is refused
    // rather than stored like a lasting one.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\V", 0, nullptr, 1, kAccess, nullptr,
                              volatileKey.out(), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, kAccess, nullptr),
              ERROR_INVALID_PARAMETER);
    // HKEY_CURRENT_USER itself holds no values.
    EXPECT_NE(SetDword(HKEY_CURRENT_USER, "x", 1), ERROR_SUCCESS);
}

// Checks both directions for each type: the exact line in the file, and the same type and bytes on
// reading back.
TEST_F(RegistryTest, ValuesAreWrittenWithTheirTypeAndBytes) {
    struct Case {
        DWORD type;
        Bytes data;
        const char* line;
    };
    // Four-byte REG_DWORD data is written as one number, so 2c 01 00 00 becomes 0000012c. With any
    // other length it falls back to hex(4). REG_BINARY is plain hex, and other types carry their
    // number in hexadecimal, even unknown ones.
    const Case cases[] = {
        {REG_DWORD, {0x2c, 0x01, 0x00, 0x00}, "v=dword:0000012c"},
        {REG_DWORD, {0xff, 0xff, 0xff, 0xff}, "v=dword:ffffffff"},
        {REG_DWORD, {0x00, 0x00, 0x00, 0x80}, "v=dword:80000000"},
        {REG_SZ, {'A', 'B'}, "v=hex(1):41,42"},
        {REG_SZ, {'A', 'B', 0}, "v=hex(1):41,42,00"},
        {REG_BINARY, {0x00, 0xff, 0x10}, "v=hex:00,ff,10"},
        {REG_BINARY, {}, "v=hex:"},
        {REG_DWORD, {0x01, 0x02}, "v=hex(4):01,02"},
        {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}, "v=hex(b):01,02,03,04,05,06,07,08"},
        {REG_NONE, {0x7f}, "v=hex(0):7f"},
        {0x12345, {0x7f}, "v=hex(12345):7f"},
    };
    Key display;
    ASSERT_EQ(Create(kDisplay, display), ERROR_SUCCESS);
    // The cases share the name "v", so each write also replaces a value of another type or length.
    for (const auto& c : cases) {
        ASSERT_EQ(Set(display.get(), "v", c.type, c.data), ERROR_SUCCESS) << c.line;
        EXPECT_TRUE(HasLine(c.line)) << c.line << "\n" << ReadStore();
        const Read r = Get(display.get(), "v");
        EXPECT_EQ(r.status, ERROR_SUCCESS) << c.line;
        EXPECT_EQ(r.type, c.type) << c.line;
        EXPECT_EQ(r.data, c.data) << c.line;
    }
}

TEST_F(RegistryTest, ReadsValuesWrittenByHand) {
    struct Case {
        const char* text;
        // nullopt marks text that cannot be decoded. Such a value reads as missing, not as an
        // error of its own.
        std::optional<Read> expected;
    };
    const Read dword12c{ERROR_SUCCESS, REG_DWORD, {0x2c, 0x01, 0, 0}};
    // The reader is looser than the writer: it takes upper case, fewer than eight digits, and
    // spaces around the text or after a comma. It refuses nine digits, a sign, an empty list item,
    // a trailing comma and a byte that does not have two digits.
    const Case cases[] = {
        {"dword:0000012c", dword12c},
        {"dword:0000012C", dword12c},
        {"dword:12c", dword12c},
        {"  dword:0000012c  ", dword12c},
        {"hex(1):41,42", Read{ERROR_SUCCESS, REG_SZ, {'A', 'B'}}},
        {"hex(1):41, 42", Read{ERROR_SUCCESS, REG_SZ, {'A', 'B'}}},
        {"hex:FF,00", Read{ERROR_SUCCESS, REG_BINARY, {0xff, 0x00}}},
        {"hex:", Read{ERROR_SUCCESS, REG_BINARY, {}}},
        {"dword:zz", std::nullopt},
        {"dword:", std::nullopt},
        {"dword:123456789", std::nullopt},
        {"dword:-1", std::nullopt},
        {"hex:4", std::nullopt},
        {"hex:41,,42", std::nullopt},
        {"hex:41,", std::nullopt},
        {"hex:414", std::nullopt},
        {"hex(zz):41", std::nullopt},
        {"hex(1)41", std::nullopt},
        {"hex():41", std::nullopt},
        {"\"quoted\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        WriteStore(std::string("[Software\\Quor\\Pemblor]\nv=") + c.text + "\n");
        Key product;
        // The key must open in each case, including those with a bad value, so that a later
        // ERROR_FILE_NOT_FOUND can only concern the value.
        ASSERT_EQ(Open(kProduct, product), ERROR_SUCCESS) << c.text;
        const Read r = Get(product.get(), "v");
        if (!c.expected) {
            EXPECT_EQ(r.status, ERROR_FILE_NOT_FOUND) << c.text;
            continue;
        }
        EXPECT_EQ(r.status, ERROR_SUCCESS) << c.text;
        EXPECT_EQ(r.type, c.expected->type) << c.text;
        EXPECT_EQ(r.data, c.expected->data) << c.text;
    }
}

// A stored DWORD that a damaged file must (or must not) still yield.
struct Expect {
    const char* path;
    const char* name;
    std::optional<std::uint32_t> value;
};

struct DamageCase {
    const char* label;
    // A std::string rather than a char pointer, because some cases hold zero bytes that would end
    // a C string early.
    std::string text;
    std::vector<Expect> expected;
};

// Each damaged text is read, then written to, then read again. The write must neither lose what
// was readable nor bring to life what was not.
TEST_F(RegistryTest, DamagedFilesGiveWhatCanBeReadAndStayWritable) {
    const std::string kToolBar = "Software\\Quor\\Pemblor\\ToolBar";
    // Texts with zero bytes use the s suffix, which keeps the full length. In the zero byte case
    // the literal is split after \0, since an octal escape would otherwise take in the digits that
    // follow.
    const std::vector<DamageCase> cases = {
        {"binary garbage",
         "\x00\x01\xff\xfe[\x00]\x7f\x80garbage\x00\n\x01=\x02\n"s,
         {{kDisplay, "Width", std::nullopt}}},
        {"truncated group header",
         "[Software\\Quor\\Pemblor\\Display]\nWidth=dword:00000200\n"
         "[Software\\Quor\\Pemblor\\ToolB\nViewToolBar=dword:00000000\n"
         "[Software\\Quor\\Pemblor\\Other]\nk=dword:00000007\n",
         {{kDisplay, "Width", 0x200},
          {kDisplay, "ViewToolBar", std::nullopt},
          {"Software\\Quor\\Pemblor\\Other", "k", 7}}},
        {"file cut inside a header",
         "[Software\\Quor\\Pemblor\\Display]\nWidth=dword:00000200\n[Soft",
         {{kDisplay, "Width", 0x200}}},
        {"undecodable value",
         "[Software\\Quor\\Pemblor\\Display]\nx=dword:zz\nWidth=dword:00000200\n",
         {{kDisplay, "x", std::nullopt}, {kDisplay, "Width", 0x200}}},
        {"garbage line inside a group",
         "[Software\\Quor\\Pemblor\\Display]\nWidth=dword:00000200\n\x01\x02\x03\n"
         "Height=dword:00000050\n",
         {{kDisplay, "Width", 0x200}, {kDisplay, "Height", 0x50}}},
        {"value before any group",
         "x=dword:00000001\n[Software\\Quor\\Pemblor\\Display]\n"
         "y=dword:00000002\n",
         {{kDisplay, "x", std::nullopt}, {kDisplay, "y", 2}}},
        {"zero byte inside a value",
         "[Software\\Quor\\Pemblor\\Display]\nx=dword:0000\0"
         "001\ny=dword:00000002\n"s,
         {{kDisplay, "x", std::nullopt}, {kDisplay, "y", 2}}},
        {"crlf line ends",
         "[Software\\Quor\\Pemblor\\Display]\r\nx=dword:00000009\r\n",
         {{kDisplay, "x", 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteStore(c.text);
        for (const auto& e : c.expected)
            EXPECT_EQ(DwordAt(e.path, e.name), e.value) << e.path << " " << e.name;
        // No case has a whole ToolBar header. In the truncated one, the value below the broken
        // header must go neither to ToolBar nor to Display, the group before it.
        EXPECT_EQ(DwordAt(kToolBar.c_str(), "ViewToolBar"), std::nullopt);

        // A write still works and keeps what could be read.
        Key display;
        // Create rather than Open, because in the binary garbage case the key does not exist yet.
        ASSERT_EQ(Create(kDisplay, display), ERROR_SUCCESS);
        ASSERT_EQ(SetDword(display.get(), "Fresh", 0x1234), ERROR_SUCCESS);
        EXPECT_EQ(DwordAt(kDisplay, "Fresh"), 0x1234u);
        for (const auto& e : c.expected)
            EXPECT_EQ(DwordAt(e.path, e.name), e.value)
                << "after write: " << e.path << " " << e.name;
        // After the write the file is plain text again: no zero byte from the damaged input is
        // carried over.
        EXPECT_EQ(ReadStore().find('\0'), std::string::npos);
    }
}

// A write for one value must carry over lines it does not understand, as well as comments, as they
// were. Otherwise changing Height would destroy what the user could still repair by hand.
TEST_F(RegistryTest, UndecodableValuesSurviveOtherWrites) {
    WriteStore("# kept\n[Software\\Quor\\Pemblor\\Display]\nx=dword:zz\nWidth=dword:00000200\n");
    Key display;
    ASSERT_EQ(Open(kDisplay, display), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(display.get(), "Height", 5), ERROR_SUCCESS);
    EXPECT_TRUE(HasLine("x=dword:zz"));
    EXPECT_TRUE(HasLine("# kept"));
    EXPECT_TRUE(HasLine("Width=dword:00000200"));
    EXPECT_TRUE(HasLine("Height=dword:00000005"));
    // Overwriting the damaged value replaces it.
    ASSERT_EQ(SetDword(display.get(), "x", 1), ERROR_SUCCESS);
    // The new value takes the place of the undecodable line. If both stayed, the file would hold
    // two lines for "x".
    EXPECT_FALSE(HasLine("x=dword:zz"));
    EXPECT_EQ(DwordAt(kDisplay, "x"), 1u);
}

// An open handle stands for a key path, not for a snapshot of the file. The same handle is used
// while the store is rewritten, removed and created again.
TEST_F(RegistryTest, EveryCallSeesTheFileAsItIsNow) {
    Key display;
    ASSERT_EQ(Create(kDisplay, display), ERROR_SUCCESS);
    EXPECT_EQ(Get(display.get(), "x").status, ERROR_FILE_NOT_FOUND);

    // Another process rewrites the file.
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000007\n");
    EXPECT_EQ(Get(display.get(), "x").data, (Bytes{7, 0, 0, 0}));

    // The file disappears; the handle stays usable and a write brings the key back.
    fs::remove(StoreFile());
    EXPECT_EQ(Get(display.get(), "x").status, ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetDword(display.get(), "y", 8), ERROR_SUCCESS);
    EXPECT_EQ(DwordAt(kDisplay, "y"), 8u);
    // Writing the value brought back the groups of the parent keys too, not just the group that
    // holds "y".
    EXPECT_TRUE(HasLine("[Software\\Quor]"));
    EXPECT_TRUE(HasLine("[Software\\Quor\\Pemblor]"));
}

// A group line implies the keys above it, so Pemblor opens although it has no line of its own.
TEST_F(RegistryTest, KeyWithOnlyAGroupBelowItExists) {
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000001\n");
    Key product;
    EXPECT_EQ(Open(kProduct, product), ERROR_SUCCESS);
    Key prefixOnly;
    // "Pemb" is a prefix of the stored text but ends inside a name. Matching has to stop at
    // backslashes, or this would open.
    EXPECT_EQ(Open("Software\\Quor\\Pemb", prefixOnly), ERROR_FILE_NOT_FOUND);
}

// Follows the count of open handles from a starting value, so handles held elsewhere do not
// matter. Raw handles are used because the test closes them itself and then uses a closed one on
// purpose.
TEST_F(RegistryTest, HandlesStayValidUntilClosed) {
    const std::size_t base = RegOpenHandleCount();
    Key product;
    ASSERT_EQ(Create(kProduct, product), ERROR_SUCCESS);
    HKEY a = nullptr;
    HKEY b = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kProduct, 0, kAccess, &a), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kProduct, 0, kAccess, &b), ERROR_SUCCESS);
    // Three more than at the start: product, a and b, though all three name the same key.
    EXPECT_EQ(RegOpenHandleCount(), base + 3);
    EXPECT_NE(a, b);
    EXPECT_NE(a, product.get());

    EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenHandleCount(), base + 2);
    // Closing one handle leaves the others on the same key working.
    EXPECT_EQ(SetDword(b, "x", 1), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(a, "x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Get(a, "x").status, ERROR_INVALID_HANDLE);
    HKEY sub = nullptr;
    // The handle is checked even for an empty path, which needs no lookup below it.
    EXPECT_EQ(RegOpenKeyExA(a, "", 0, kAccess, &sub), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(sub);
    EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    // Closing the predefined key succeeds but closes nothing, so the count on the next line stays
    // at base + 2.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenHandleCount(), base + 2);
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenHandleCount(), base + 1);
}

// The rights asked for at opening bind each handle by itself, even when the key was created with
// more rights through another one.
TEST_F(RegistryTest, AccessRightsOfAHandle) {
    Key product;
    ASSERT_EQ(Create(kProduct, product), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(product.get(), "x", 1), ERROR_SUCCESS);
    Key readOnly;
    ASSERT_EQ(Open(kProduct, readOnly, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(Get(readOnly.get(), "x").status, ERROR_SUCCESS);
    EXPECT_EQ(SetDword(readOnly.get(), "x", 2), ERROR_ACCESS_DENIED);
    Key child;
    // The access argument asks for full rights on the child, but creating it needs the write right
    // on the parent handle, which is missing here.
    EXPECT_EQ(RegCreateKeyExA(readOnly.get(), "Child", 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                              nullptr, child.out(), nullptr),
              ERROR_ACCESS_DENIED);
    Key writeOnly;
    ASSERT_EQ(Open(kProduct, writeOnly, KEY_WRITE), ERROR_SUCCESS);
    EXPECT_EQ(Get(writeOnly.get(), "x").status, ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetDword(writeOnly.get(), "x", 3), ERROR_SUCCESS);
    EXPECT_EQ(DwordAt(kProduct, "x"), 3u);
}

TEST_F(RegistryTest, FolderAndFileAreThePrivateOnesOfTheUser) {
    // Neither "not" nor "yet" exists, so the store has to create the missing parent folders before
    // its own.
    const ScopedEnv deeper("XDG_CONFIG_HOME", (Home() / "not" / "yet").c_str());
    Key product;
    ASSERT_EQ(Create(kProduct, product), ERROR_SUCCESS);
    const fs::path folder = Home() / "not" / "yet" / "pemblor";
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask 07777 keeps the permission bits along with set-user-ID, set-group-ID and sticky, so
    // an unexpected special bit fails the check too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder / "registry").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(SetDword(product.get(), "x", 1), ERROR_SUCCESS);
    // Nothing but the store and its lock is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
}

TEST_F(RegistryTest, WithoutXdgConfigHomeTheHomeConfigFolderIsUsed) {
    const ScopedEnv home("HOME", Home().c_str());
    // Unset, empty and relative are treated alike: each falls back to .config below HOME. A
    // relative path would otherwise make the store depend on the current directory.
    for (const char* config : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        SCOPED_TRACE(config ? config : "(unset)");
        const ScopedEnv env("XDG_CONFIG_HOME", config);
        // Clears the result of the round before, so the file found at the end was made by this
        // round.
        fs::remove_all(Home() / ".config");
        Key product;
        ASSERT_EQ(Create(kProduct, product), ERROR_SUCCESS);
        EXPECT_TRUE(fs::is_regular_file(Home() / ".config" / "pemblor" / "registry"));
    }
}

// Each writer adds values to one shared key and to a key of its own. A writer that rewrote the
// file from an outdated copy would drop values of the others, and the final reading would miss
// them.
TEST_F(RegistryTest, ConcurrentWritersKeepEveryValue) {
    constexpr int kWriters = 6;
    constexpr int kValues = 30;
    Key display;
    ASSERT_EQ(Create(kDisplay, display), ERROR_SUCCESS);
    ASSERT_TRUE(RunInChildren(kWriters, [&](int writer) {
        const std::string own = std::string(kDisplay) + "\\Writer" + std::to_string(writer);
        Key mine;
        if (Create(own.c_str(), mine) != ERROR_SUCCESS)
            return false;
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
            // Gives each pair its own number, as kValues is below 1000: writer 5 with i = 29
            // stores 5029. A value filed under the wrong name therefore shows up.
            const auto value = static_cast<std::uint32_t>(writer * 1000 + i);
            if (SetDword(display.get(), name.c_str(), value) != ERROR_SUCCESS ||
                SetDword(mine.get(), name.c_str(), value) != ERROR_SUCCESS)
                return false;
        }
        return true;
    }));
    // Checks all 6 * 30 = 180 values twice, once in the shared key and once in the writer's own
    // key.
    for (int writer = 0; writer < kWriters; ++writer) {
        const std::string own = std::string(kDisplay) + "\\Writer" + std::to_string(writer);
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
            const auto value = static_cast<std::uint32_t>(writer * 1000 + i);
            EXPECT_EQ(DwordAt(kDisplay, name.c_str()), value) << name;
            EXPECT_EQ(DwordAt(own.c_str(), name.c_str()), value) << own << " " << name;
        }
    }
}

TEST_F(RegistryTest, StoreThatIsNotAFileReadsAsEmptyAndIsKept) {
    struct Case {
        const char* label;
        // Returns void because ASSERT_EQ, used by the fifo case, works only in functions that
        // return void.
        void (*make)(const fs::path& file);
        fs::file_type type;
    };
    // The directory holds an entry, so it cannot be removed as an empty one. Opening a fifo for
    // reading normally waits for a writer, so a store that opened it that way would hang here.
    const Case cases[] = {
        {"directory", [](const fs::path& file) { fs::create_directories(file / "inside"); },
         fs::file_type::directory},
        {"fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         fs::file_type::fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(StoreFolder());
        fs::create_directories(StoreFolder());
        c.make(StoreFile());
        Key key;
        EXPECT_EQ(Open(kProduct, key), ERROR_FILE_NOT_FOUND);
        EXPECT_NE(Create(kProduct, key), ERROR_SUCCESS);
        EXPECT_FALSE(key.get());
        // symlink_status looks at the entry itself, so this shows that the failed create did not
        // put a regular file in its place.
        EXPECT_EQ(fs::symlink_status(StoreFile()).type(), c.type);
    }
}

// What a test needs to tell that nothing replaced or changed the entry at a
// path: its type, where a symlink points, and a regular file's identity,
// size, time and content.
struct Fingerprint {
    fs::file_type type = fs::file_type::none;
    std::string link;
    ino_t inode = 0;
    off_t size = 0;
    // Modification time in nanoseconds, so that a rewrite with the same content and size can still
    // be noticed.
    std::int64_t modified = 0;
    std::string content;
    // Compares all six fields. Those that do not apply to a kind of entry keep their defaults on
    // both sides and so compare equal.
    bool operator==(const Fingerprint&) const = default;
};

// Looks at the entry without following a symlink, and reports problems through ec instead of
// throwing, so links that lead nowhere or loop can be recorded too.
Fingerprint FingerprintOf(const fs::path& path) {
    Fingerprint f;
    std::error_code ec;
    f.type = fs::symlink_status(path, ec).type();
    if (f.type == fs::file_type::symlink)
        f.link = fs::read_symlink(path, ec).string();
    struct stat st {};
    // Content is read from regular files only. If the file cannot be opened, content stays empty,
    // and inode, size and time still tell whether it changed.
    if (f.type == fs::file_type::regular && ::lstat(path.c_str(), &st) == 0) {
        f.inode = st.st_ino;
        f.size = st.st_size;
        f.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        std::ifstream in(path, std::ios::binary);
        f.content.assign(std::istreambuf_iterator<char>(in), {});
    }
    return f;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order, so the names are sorted to make lists
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// A store that is too large, unreadable or behind a broken link must not be taken for an empty
// one. If it were, the next write would replace the user's settings with a nearly empty file.
TEST_F(RegistryTest, FileThatCannotBeReadWholeIsNeverReplaced) {
    // A good key at the start of the generated files. That Display still does not open shows that
    // the store does not use the part before the limit.
    const std::string head = "[Software\\Quor\\Pemblor\\Display]\nx=dword:00000010\n";
    struct Case {
        const char* label;
        // Makes the entry at the store path; false when the case cannot be
        // made here.
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"over 64 MiB",
         [&] {
             // Each added line has 2 + 4093 + 1 = 4096 bytes, so about 16400 lines pass 64 MiB.
             // That stays far below 65536 lines, so only the size limit is tested.
             std::string text = head;
             while (text.size() <= (64u << 20))
                 text += "# " + std::string(4093, 'p') + "\n";
             WriteStore(text);
             return true;
         }},
        {"over 65536 lines",
         [&] {
             // 70000 short lines come to roughly 1 MB, which passes the line limit but stays well
             // below the size limit.
             std::string text = head;
             for (int i = 0; i < 70000; ++i)
                 text += "v" + std::to_string(i) + "=dword:1\n";
             WriteStore(text);
             return true;
         }},
        {"over 4 MiB of group headers",
         [&] {
             // 5000 headers of a little over 1000 bytes make about 5 MB, more than the 4 MiB of
             // headers but within the limits on file size and lines.
             std::string text = head;
             for (int i = 0; i < 5000; ++i)
                 text += "[Software\\" + std::to_string(i) + std::string(1000, 'g') + "]\n";
             WriteStore(text);
             return true;
         }},
        {"symlink that leads nowhere",
         [this] {
             fs::create_directories(StoreFolder());
             // The folder "gone" does not exist either. The check at the end makes sure a failed
             // write did not create it.
             fs::create_symlink(Home() / "gone" / "registry", StoreFile());
             return true;
         }},
        {"symlink loop",
         [this] {
             fs::create_directories(StoreFolder());
             // The relative target is the link's own name, so following it leads back to itself.
             fs::create_symlink("registry", StoreFile());
             return true;
         }},
        {"unreadable file",
         [&] {
             WriteStore(head);
             fs::permissions(StoreFile(), fs::perms::owner_write);
             // Root can read the file in spite of its permissions, so the case is skipped for
             // root.
             return !RunningAsRoot();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(StoreFolder());
        if (!c.make())
            continue;
        const Fingerprint before = FingerprintOf(StoreFile());
        const std::vector<std::string> names = Names(StoreFolder());

        // Reads give the defaults; writes fail and change nothing.
        Key key;
        EXPECT_EQ(Open(kDisplay, key), ERROR_FILE_NOT_FOUND);
        EXPECT_NE(Create(kDisplay, key), ERROR_SUCCESS);
        EXPECT_FALSE(key.get());
        Key software;
        // Software opens even now, since it needs nothing from the file. This gives a valid
        // handle, so the failure of the next write comes from the store.
        ASSERT_EQ(Open("Software", software), ERROR_SUCCESS);
        EXPECT_NE(SetDword(software.get(), "x", 1), ERROR_SUCCESS);
        EXPECT_TRUE(FingerprintOf(StoreFile()) == before);
        std::vector<std::string> after = Names(StoreFolder());
        // A failed write may leave its lock file, which is allowed. Any other new name, such as a
        // temporary file, fails the comparison.
        std::erase(after, "registry.lock");
        EXPECT_EQ(after, names);
        EXPECT_FALSE(fs::exists(Home() / "gone"));
    }
}

// The store path may be a link to a file kept elsewhere. Writes must go to the file at the end of
// the links, because putting a new file at the store path would cut the link and leave the real
// file outdated.
TEST_F(RegistryTest, SymlinkToTheStoreIsFollowedAndKept) {
    const fs::path elsewhere = Home() / "dotfiles";
    struct Case {
        const char* label;
        fs::path link;   // what the store path points to
        fs::path second; // when not empty: a second link, from `link` to the file
    };
    // The relative target counts from the folder that holds the link, so "../dotfiles" needs
    // StoreFolder() to be directly below Home(). In the chain, the store path leads to "via", and
    // "via" to "settings" beside it.
    const Case cases[] = {
        {"absolute", elsewhere / "settings", {}},
        {"relative", "../dotfiles/settings", {}},
        {"chain", elsewhere / "via", "settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(StoreFolder());
        fs::remove_all(elsewhere);
        fs::create_directories(StoreFolder());
        fs::create_directories(elsewhere);
        const fs::path file = elsewhere / "settings";
        std::ofstream(file, std::ios::binary) << "# mine\n[Software\\Quor\\Pemblor\\Display]\n"
                                                 "kept=dword:00000001\n";
        fs::create_symlink(c.link, StoreFile());
        if (!c.second.empty())
            fs::create_symlink(c.second, elsewhere / "via");

        EXPECT_EQ(DwordAt(kDisplay, "kept"), 1u);
        Key display;
        ASSERT_EQ(Open(kDisplay, display), ERROR_SUCCESS);
        ASSERT_EQ(SetDword(display.get(), "x", 5), ERROR_SUCCESS);
        // A second write checks that the first one left the links usable.
        ASSERT_EQ(SetDword(display.get(), "y", 6), ERROR_SUCCESS);

        // The links stay; the file they lead to holds the values.
        EXPECT_TRUE(fs::is_symlink(StoreFile()));
        EXPECT_EQ(fs::read_symlink(StoreFile()), c.link);
        if (!c.second.empty()) {
            EXPECT_EQ(fs::read_symlink(elsewhere / "via"), c.second);
        }
        std::ifstream in(file, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        for (const char* line :
             {"# mine", "kept=dword:00000001", "x=dword:00000005", "y=dword:00000006"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        EXPECT_EQ(DwordAt(kDisplay, "y"), 6u);
        // No temporary file is left in either folder.
        EXPECT_EQ(Names(StoreFolder()), (std::vector<std::string>{"registry", "registry.lock"}));
        // One name for the file itself, or two when "via" lies beside it.
        EXPECT_EQ(Names(elsewhere).size(), c.second.empty() ? 1u : 2u);

        // A change made to the file through another path is seen.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << "[Software\\Quor\\Pemblor\\Display]\nx=dword:00000007\n";
        EXPECT_EQ(DwordAt(kDisplay, "x"), 7u);
    }
}

// Uses the parse counter to show that unchanged content is reused, while each change from outside
// is noticed.
TEST_F(RegistryTest, FileIsParsedOnlyWhenItChanges) {
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000001\n");
    const std::size_t parses = RegStoreParseCount();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(DwordAt(kDisplay, "x"), 1u);
    // Twenty rounds of open and query cost a single parse, the one for the text just written.
    EXPECT_EQ(RegStoreParseCount(), parses + 1);

    // Own writes need no parse of their result.
    Key display;
    ASSERT_EQ(Open(kDisplay, display), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(display.get(), "y", 2), ERROR_SUCCESS);
    EXPECT_EQ(DwordAt(kDisplay, "y"), 2u);
    EXPECT_EQ(RegStoreParseCount(), parses + 1);

    // Rewritten in place at once with as many bytes: still seen.
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000003\n");
    EXPECT_EQ(DwordAt(kDisplay, "x"), 3u);
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000004\n");
    // The two texts differ in one digit and have the same length, and are written one right after
    // the other. Size or a coarse time alone would not tell them apart.
    EXPECT_EQ(DwordAt(kDisplay, "x"), 4u);
    // "y" came from the test's own write and is not in the new text. Finding it here would mean
    // that remembered values were mixed with those of the file.
    EXPECT_EQ(DwordAt(kDisplay, "y"), std::nullopt);
}

// A regular file stands where the store folder belongs, so no store can be read or made. Reads
// report a missing key, while both ways of writing fail.
TEST_F(RegistryTest, FolderBlockedByAFile) {
    std::ofstream(StoreFolder()) << "not a folder";
    Key software;
    ASSERT_EQ(Open("Software", software), ERROR_SUCCESS);
    Key key;
    EXPECT_EQ(Open(kProduct, key), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(Create(kProduct, key), ERROR_SUCCESS);
    EXPECT_FALSE(key.get());
    EXPECT_NE(SetDword(software.get(), "x", 1), ERROR_SUCCESS);
}

TEST_F(RegistryTest, UnreadableFolder) {
    if (RunningAsRoot())
        GTEST_SKIP() << "permissions do not bind root";
    Key product;
    ASSERT_EQ(Create(kProduct, product), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(product.get(), "x", 1), ERROR_SUCCESS);
    const std::string before = ReadStore();

    fs::permissions(StoreFolder(), fs::perms::none);
    // The handle is still valid, but the store cannot be reached, so a read reports the value as
    // missing while a write reports that access is denied.
    EXPECT_EQ(Get(product.get(), "x").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetDword(product.get(), "x", 2), ERROR_ACCESS_DENIED);
    Key other;
    EXPECT_EQ(Open(kProduct, other), ERROR_FILE_NOT_FOUND);

    // Readable but not writable: reads work, writes fail and change nothing.
    fs::permissions(StoreFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(DwordAt(kProduct, "x"), 1u);
    // Overwriting an existing value and adding a new one are both tried, as neither may touch the
    // file.
    EXPECT_EQ(SetDword(product.get(), "x", 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetDword(product.get(), "y", 2), ERROR_ACCESS_DENIED);
    // Full rights come back before the store is read again. The checks since the first change are
    // all EXPECT, which carry on after a failure, so this line is still reached.
    fs::permissions(StoreFolder(), fs::perms::owner_all);
    EXPECT_EQ(ReadStore(), before);
}

} // namespace
