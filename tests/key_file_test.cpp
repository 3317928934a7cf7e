// The settings file: keys, values, damage, limits and concurrent writers.
#include "key_file.h"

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

using namespace settings;
using settings_test::ConfigHomeTest;
using settings_test::ScopedEnv;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

// Type numbers as they show up in the file: they are written in hex after `hex`, so 1 gives
// `hex(1):` and 11 gives `hex(b):`.
constexpr std::uint32_t kStringType = 1;
constexpr std::uint32_t kQwordType = 11;

// The result starts as false, so a key counts as absent both when the store lacks it and when the
// callback sets nothing.
bool Exists(const std::string& path) {
    bool exists = false;
    ReadStore([&](const KeyStore& store) { exists = store.KeyExists(path); });
    return exists;
}

// Creates the key and every key above it; true when it is there afterwards.
bool Create(const std::string& path) {
    // The callback's result says whether the key was new, not whether the call worked. Tests rely
    // on the difference: creating a key a second time gives false here, yet `Create` must still
    // return true and leave the file's text as it was.
    return UpdateStore([&](KeyStore& store) {
        const bool existed = store.KeyExists(path);
        store.CreateKey(path);
        return !existed;
    });
}

// The key need not exist beforehand: several tests set a value in an empty store and then find the
// key and the groups above it.
bool Set(const std::string& path, const char* name, std::uint32_t type, const Bytes& data) {
    return UpdateStore([&](KeyStore& store) {
        return store.PutValue(path, name, StoredValue{type, data});
    });
}

// Splits the number into four bytes, lowest first, whatever the byte order of the machine. 0x1234
// becomes 34 12 00 00.
bool SetDword(const std::string& path, const char* name, std::uint32_t n) {
    return Set(path, name, kDwordType,
               {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
}

// Copies the value out of the callback, so the result stays usable after the read has ended. A
// missing value, a value that cannot be decoded and a store that cannot be read look the same
// here: nullopt.
std::optional<StoredValue> Get(const std::string& path, const char* name) {
    std::optional<StoredValue> value;
    ReadStore([&](const KeyStore& store) { value = store.GetValue(path, name); });
    return value;
}

// The 32-bit number `name` of the key at `path`, or nullopt when it cannot be read.
std::optional<std::uint32_t> DwordAt(const std::string& path, const char* name) {
    // A value of another type or length gives nullopt instead of a wrong number, which also keeps
    // the four index accesses below in range.
    const auto value = Get(path, name);
    if (!value || value->type != kDwordType || value->data.size() != 4)
        return std::nullopt;
    const Bytes& d = value->data;
    // Each byte is widened before the shift. Otherwise it would be promoted to a signed int, and a
    // top byte of 0x80 or more, as in 0x80000000, would be shifted into the sign bit.
    return static_cast<std::uint32_t>(d[0]) | static_cast<std::uint32_t>(d[1]) << 8 |
           static_cast<std::uint32_t>(d[2]) << 16 | static_cast<std::uint32_t>(d[3]) << 24;
}

// The second path lies directly below the first, so creating `kDisplay` also creates `kProduct`,
// while creating `kProduct` leaves `kDisplay` absent.
const std::string kProduct = "Software\\Quor\\Pemblor";
const std::string kDisplay = "Software\\Quor\\Pemblor\\Display";

using KeyFileTest = ConfigHomeTest;

TEST_F(KeyFileTest, SoftwareExistsBeforeAnythingIsStored) {
    // The top key is there in any spelling, and the empty path counts as an existing key too.
    for (const char* path : {"Software", "SOFTWARE", "software", ""})
        EXPECT_TRUE(Exists(path)) << path;
    EXPECT_FALSE(Exists("Software\\Quor"));
    // Reading stores nothing.
    EXPECT_FALSE(fs::exists(StoreFolder()));
}

TEST_F(KeyFileTest, CreateMakesEveryKeyOnThePath) {
    ASSERT_TRUE(Create(kDisplay));
    const std::vector<std::string> groups = {"[Software\\Quor]", "[Software\\Quor\\Pemblor]",
                                             "[Software\\Quor\\Pemblor\\Display]"};
    for (const auto& group : groups)
        EXPECT_TRUE(HasLine(group)) << group;
    // The top's own key needs no group of its own.
    EXPECT_FALSE(HasLine("[Software]"));
    for (const std::string& path : {std::string("Software\\Quor"), kProduct, kDisplay})
        EXPECT_TRUE(Exists(path)) << path;

    // Creating a key that is already there must succeed without changing a byte of the file.
    const std::string before = ReadStore();
    ASSERT_TRUE(Create(kDisplay));
    EXPECT_EQ(ReadStore(), before);
}

TEST_F(KeyFileTest, KeyNamesIgnoreCaseAndKeepTheirSpelling) {
    ASSERT_TRUE(Create(kProduct));
    EXPECT_TRUE(Exists("SOFTWARE\\quor\\PEMBLOR"));
    std::string spelled;
    // The qualified name picks the reader that takes a callback; plain `ReadStore()` in these
    // tests gives the text of the file.
    settings::ReadStore([&](const KeyStore& store) {
        spelled = store.Spelling("SOFTWARE\\quor\\PEMBLOR\\Display");
    });
    // At this point the last part does not exist yet. Parts that are stored come back in their
    // stored spelling, and the missing one keeps the spelling it was asked with.
    EXPECT_EQ(spelled, kDisplay);
    // The new key goes under the stored parent, so its group header shows the first spelling of
    // the parent and not the one passed here.
    ASSERT_TRUE(Create("SOFTWARE\\quor\\PEMBLOR\\Display"));
    EXPECT_TRUE(HasLine("[Software\\Quor\\Pemblor\\Display]"));
    const std::string before = ReadStore();
    ASSERT_TRUE(Create("software\\quor\\pemblor\\display"));
    EXPECT_EQ(ReadStore(), before);
}

TEST_F(KeyFileTest, ValueNamesIgnoreCase) {
    ASSERT_TRUE(SetDword(kDisplay, "Width", 1));
    ASSERT_TRUE(SetDword(kDisplay, "WIDTH", 2));
    EXPECT_EQ(DwordAt(kDisplay, "width"), 2u);
    // Each comparison adds 0 or 1, so a second line under the other spelling would bring the count
    // to 2.
    int widthLines = 0;
    for (const auto& line : StoreLines())
        widthLines += line.rfind("Width=", 0) == 0 || line.rfind("WIDTH=", 0) == 0;
    EXPECT_EQ(widthLines, 1);
    // The later write wins the value, but the name keeps the spelling of the first write.
    EXPECT_TRUE(HasLine("Width=dword:00000002"));
}

TEST_F(KeyFileTest, NamesTheFileCannotHold) {
    // These names would be misread in a `name=value` line: `=` ends the name, `#` starts a
    // comment, brackets look like a group header, and spaces at the ends are lost to trimming.
    // Control characters and bytes outside ASCII are refused as well. A space or a dot inside a
    // name is fine.
    for (const char* name :
         {"", "a=b", "[x]", "x[de]", "#c", " lead", "trail ", "tab\there", "\xe3\x81\x82"})
        EXPECT_FALSE(IsValidValueName(name)) << name;
    for (const char* name : {"x", "Width", "a b", "v.1"})
        EXPECT_TRUE(IsValidValueName(name)) << name;
    // Key parts stand between brackets and are separated by backslashes, so neither may occur
    // inside a part, nor may a line break.
    for (const char* part : {"", "a[b]", "new\nline", "back\\slash", "\xe3\x81\x82"})
        EXPECT_FALSE(IsValidKeyPart(part)) << part;
    EXPECT_TRUE(IsValidKeyPart("Display"));
    EXPECT_FALSE(IsValidKeyPart(std::string(256, 'k')));
}

TEST_F(KeyFileTest, ValuesAreWrittenWithTheirTypeAndBytes) {
    struct Case {
        std::uint32_t type;
        Bytes data;
        const char* line;
    };
    // Four bytes of the 32-bit type are written as one number, lowest byte first in memory: 2c 01
    // 00 00 gives 0000012c. With any other length the same type falls back to `hex(4):`, so that
    // odd data survives. Plain `hex:` stands for binary, and other types carry their number.
    // Strings are kept byte for byte: no closing zero is added or dropped.
    const Case cases[] = {
        {kDwordType, {0x2c, 0x01, 0x00, 0x00}, "v=dword:0000012c"},
        {kDwordType, {0xff, 0xff, 0xff, 0xff}, "v=dword:ffffffff"},
        {kDwordType, {0x00, 0x00, 0x00, 0x80}, "v=dword:80000000"},
        {kStringType, {'A', 'B'}, "v=hex(1):41,42"},
        {kStringType, {'A', 'B', 0}, "v=hex(1):41,42,00"},
        {kBinaryType, {0x00, 0xff, 0x10}, "v=hex:00,ff,10"},
        {kBinaryType, {}, "v=hex:"},
        {kDwordType, {0x01, 0x02}, "v=hex(4):01,02"},
        {kQwordType, {1, 2, 3, 4, 5, 6, 7, 8}, "v=hex(b):01,02,03,04,05,06,07,08"},
        {0, {0x7f}, "v=hex(0):7f"},
        {0x12345, {0x7f}, "v=hex(12345):7f"},
    };
    // The cases share one value name, so from the second case on the write must also replace a
    // value that may have another type and length.
    for (const auto& c : cases) {
        ASSERT_TRUE(Set(kDisplay, "v", c.type, c.data)) << c.line;
        EXPECT_TRUE(HasLine(c.line)) << c.line << "\n" << ReadStore();
        const auto r = Get(kDisplay, "v");
        ASSERT_TRUE(r) << c.line;
        EXPECT_EQ(r->type, c.type) << c.line;
        EXPECT_EQ(r->data, c.data) << c.line;
    }
}

TEST_F(KeyFileTest, ReadsValuesWrittenByHand) {
    struct Case {
        const char* text;
        std::optional<StoredValue> expected;
    };
    const StoredValue dword12c{kDwordType, {0x2c, 0x01, 0, 0}};
    // Reading is more lenient than writing about letter case, missing leading zeros and spaces
    // around the value or after a comma. It is strict about content: at most eight digits and no
    // sign for a number, and exactly two digits for each byte. An empty item, as in `41,,42` or
    // after a trailing comma, spoils the whole value instead of giving the bytes before it.
    const Case cases[] = {
        {"dword:0000012c", dword12c},
        {"dword:0000012C", dword12c},
        {"dword:12c", dword12c},
        {"  dword:0000012c  ", dword12c},
        {"hex(1):41,42", StoredValue{kStringType, {'A', 'B'}}},
        {"hex(1):41, 42", StoredValue{kStringType, {'A', 'B'}}},
        {"hex:FF,00", StoredValue{kBinaryType, {0xff, 0x00}}},
        {"hex:", StoredValue{kBinaryType, {}}},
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
        // The key must be there even when its value cannot be decoded; damage to a value does not
        // spread to its group.
        ASSERT_TRUE(Exists(kProduct)) << c.text;
        const auto r = Get(kProduct, "v");
        // Compared first and with an assertion, so that `r` surely holds a value when it is
        // dereferenced below.
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.text;
        if (!c.expected)
            continue;
        EXPECT_EQ(r->type, c.expected->type) << c.text;
        EXPECT_EQ(r->data, c.expected->data) << c.text;
    }
}

// A stored number that a damaged file must (or must not) still yield.
struct Expect {
    std::string path;
    const char* name;
    // nullopt means that the number must not be readable, either because it is damaged or because
    // it belongs to no valid group.
    std::optional<std::uint32_t> value;
};

struct DamageCase {
    const char* label;
    // A string and not a plain pointer, because some of the texts contain zero bytes.
    std::string text;
    std::vector<Expect> expected;
};

TEST_F(KeyFileTest, DamagedFilesGiveWhatCanBeReadAndStayWritable) {
    // In the case with the cut header, `ViewToolBar` follows a group line that lacks its bracket.
    // The value must turn up neither here nor in the group before it, where it would silently
    // change the meaning of another key.
    const std::string kToolBar = "Software\\Quor\\Pemblor\\ToolBar";
    // Texts with zero bytes need the `s` suffix; without it the string would end at the first one.
    // The literal in the zero byte case is split after `\0`, since the digits that follow would
    // otherwise be taken as part of the octal escape.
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
        // Checked after each case, since none of the texts holds a valid group of this name.
        EXPECT_EQ(DwordAt(kToolBar, "ViewToolBar"), std::nullopt);

        // A write still works and keeps what could be read.
        ASSERT_TRUE(SetDword(kDisplay, "Fresh", 0x1234));
        // The added value must be readable at once, even where the file was nothing but garbage
        // before.
        EXPECT_EQ(DwordAt(kDisplay, "Fresh"), 0x1234u);
        for (const auto& e : c.expected)
            EXPECT_EQ(DwordAt(e.path, e.name), e.value)
                << "after write: " << e.path << " " << e.name;
        // Whatever the damage was, the file must hold no zero byte once it has been written.
        EXPECT_EQ(ReadStore().find('\0'), std::string::npos);
    }
}

TEST_F(KeyFileTest, UndecodableValuesSurviveOtherWrites) {
    // The comment and the undecodable line have no meaning to a reader of values, so they survive
    // only if a write carries over the text of lines it does not change.
    WriteStore("# kept\n[Software\\Quor\\Pemblor\\Display]\nx=dword:zz\nWidth=dword:00000200\n");
    ASSERT_TRUE(SetDword(kDisplay, "Height", 5));
    EXPECT_TRUE(HasLine("x=dword:zz"));
    EXPECT_TRUE(HasLine("# kept"));
    EXPECT_TRUE(HasLine("Width=dword:00000200"));
    EXPECT_TRUE(HasLine("Height=dword:00000005"));
    // Overwriting the damaged value replaces it.
    ASSERT_TRUE(SetDword(kDisplay, "x", 1));
    EXPECT_FALSE(HasLine("x=dword:zz"));
    EXPECT_EQ(DwordAt(kDisplay, "x"), 1u);
}

TEST_F(KeyFileTest, EveryCallSeesTheFileAsItIsNow) {
    ASSERT_TRUE(Create(kDisplay));
    EXPECT_EQ(Get(kDisplay, "x"), std::nullopt);

    // Another process rewrites the file.
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000007\n");
    // The key was already read as having no `x`, so this fails if an earlier read is reused
    // without looking at the file again.
    EXPECT_EQ(DwordAt(kDisplay, "x"), 7u);

    // The file disappears; a write brings the key back with the keys above it.
    fs::remove(StoreFile());
    // A missing file must read as empty; content remembered from before the removal must not be
    // served.
    EXPECT_EQ(Get(kDisplay, "x"), std::nullopt);
    ASSERT_TRUE(SetDword(kDisplay, "y", 8));
    EXPECT_EQ(DwordAt(kDisplay, "y"), 8u);
    // The write named only the deepest key, and the groups above it had gone with the file, so it
    // must have added them again.
    EXPECT_TRUE(HasLine("[Software\\Quor]"));
    EXPECT_TRUE(HasLine("[Software\\Quor\\Pemblor]"));
}

TEST_F(KeyFileTest, KeyWithOnlyAGroupBelowItExists) {
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000001\n");
    // No group line names this key; it exists because a stored key lies below it.
    EXPECT_TRUE(Exists(kProduct));
    // Paths are compared part by part. This one is a prefix of the stored text, but `Pemb` is not
    // a whole part of it.
    EXPECT_FALSE(Exists("Software\\Quor\\Pemb"));
}

TEST_F(KeyFileTest, FolderAndFileAreThePrivateOnesOfTheUser) {
    // Neither `not` nor `yet` exists, so the first write has to make several levels of folders.
    const ScopedEnv deeper("XDG_CONFIG_HOME", (Home() / "not" / "yet").c_str());
    ASSERT_TRUE(Create(kProduct));
    const fs::path folder = Home() / "not" / "yet" / "pemblor";
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask also covers the set-id and sticky bits, so the mode must match exactly: owner
    // rights and nothing more.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder / "registry").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A second write, this time over an existing file, so that leftovers from replacing it would
    // show up in the listing below.
    ASSERT_TRUE(SetDword(kProduct, "x", 1));
    // Nothing but the store and its lock is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
}

TEST_F(KeyFileTest, WithoutXdgConfigHomeTheHomeConfigFolderIsUsed) {
    const ScopedEnv home("HOME", Home().c_str());
    // An unset variable, an empty one and a relative path must all lead to the same fallback. The
    // cast gives the null entry the type of the others; the list's element type could not be
    // deduced without it.
    for (const char* config : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        SCOPED_TRACE(config ? config : "(unset)");
        const ScopedEnv env("XDG_CONFIG_HOME", config);
        // Removed in each round, so that the file found below was made in this round and not in an
        // earlier one.
        fs::remove_all(Home() / ".config");
        ASSERT_TRUE(Create(kProduct));
        EXPECT_TRUE(fs::is_regular_file(Home() / ".config" / "pemblor" / "registry"));
    }
}

TEST_F(KeyFileTest, ConcurrentWritersKeepEveryValue) {
    constexpr int kWriters = 6;
    constexpr int kValues = 30;
    // Made before the writers start, so that they share this key from their first write on.
    ASSERT_TRUE(Create(kDisplay));
    // Each writer adds to the shared key and to a key of its own, so their updates of the file
    // overlap. One that wrote back a stale copy would drop what others had just added.
    ASSERT_TRUE(RunInChildren(kWriters, [&](int writer) {
        const std::string own = kDisplay + "\\Writer" + std::to_string(writer);
        if (!Create(own))
            return false;
        for (int i = 0; i < kValues; ++i) {
            // The writer's number is part of the name, so no writer overwrites another's value,
            // and a missing name can only be a lost update.
            const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
            // With `i` below 30 the numbers do not collide: writer 2 stores 2007 for its eighth
            // value, and no other pair gives that.
            const auto value = static_cast<std::uint32_t>(writer * 1000 + i);
            if (!SetDword(kDisplay, name.c_str(), value) || !SetDword(own, name.c_str(), value))
                return false;
        }
        return true;
    }));
    for (int writer = 0; writer < kWriters; ++writer) {
        const std::string own = kDisplay + "\\Writer" + std::to_string(writer);
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
            const auto value = static_cast<std::uint32_t>(writer * 1000 + i);
            EXPECT_EQ(DwordAt(kDisplay, name.c_str()), value) << name;
            EXPECT_EQ(DwordAt(own, name.c_str()), value) << own << " " << name;
        }
    }
}

TEST_F(KeyFileTest, StoreThatIsNotAFileReadsAsEmptyAndIsKept) {
    struct Case {
        const char* label;
        // The cases capture nothing, so a plain function pointer is enough. It returns void
        // because `ASSERT_EQ` can be used only in functions that do.
        void (*make)(const fs::path& file);
        fs::file_type type;
    };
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
        // For the fifo this also shows that reading does not hang: a plain blocking open would
        // wait for a writer, and there is none.
        EXPECT_FALSE(Exists(kProduct));
        EXPECT_FALSE(Create(kProduct));
        // Looks at the entry itself without following links, to show that the failed write did not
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
    // A file swapped for a copy with the same text gets another inode, so a replacement shows even
    // when the content is equal.
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::string content;
    // Compares member by member. Fields that do not apply to the entry's type keep their defaults
    // and so compare equal.
    bool operator==(const Fingerprint&) const = default;
};

Fingerprint FingerprintOf(const fs::path& path) {
    Fingerprint f;
    std::error_code ec;
    // Describes a link itself, not its target, so dangling and looping links can be recorded too.
    // The error code keeps a failure from throwing.
    f.type = fs::symlink_status(path, ec).type();
    if (f.type == fs::file_type::symlink)
        f.link = fs::read_symlink(path, ec).string();
    struct stat st {};
    if (f.type == fs::file_type::regular && ::lstat(path.c_str(), &st) == 0) {
        f.inode = st.st_ino;
        f.size = st.st_size;
        // Nanoseconds since the epoch in one number. The seconds are widened to 64 bits before
        // they are multiplied.
        f.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        std::ifstream in(path, std::ios::binary);
        // A file that may not be opened leaves this empty both times; its inode, size and time are
        // still compared.
        f.content.assign(std::istreambuf_iterator<char>(in), {});
    }
    return f;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory entries come in no fixed order, so they are sorted to make two listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(KeyFileTest, FileThatCannotBeReadWholeIsNeverReplaced) {
    // Valid text at the start of the oversized files. A reader that stopped at the limit and kept
    // what it had would find this key, so its absence below shows that a partial read is not used.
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
             // Each added line is 2 + 4093 + 1 = 4096 bytes, so the loop ends after 16384 of them,
             // just past 64 MiB. That is well below 65536 lines, so the size limit is what this
             // file exceeds.
             std::string text = head;
             while (text.size() <= (64u << 20))
                 text += "# " + std::string(4093, 'p') + "\n";
             WriteStore(text);
             return true;
         }},
        {"over 65536 lines",
         [&] {
             // About 1 MB in 70000 short lines: too many lines, but far from the size limit.
             std::string text = head;
             for (int i = 0; i < 70000; ++i)
                 text += "v" + std::to_string(i) + "=dword:1\n";
             WriteStore(text);
             return true;
         }},
        {"over 4 MiB of group headers",
         [&] {
             // Each header takes a little over 1000 bytes, so 5000 of them make about 5 MB, above
             // 4 MiB, while the line count stays near 5000.
             std::string text = head;
             for (int i = 0; i < 5000; ++i)
                 text += "[Software\\" + std::to_string(i) + std::string(1000, 'g') + "]\n";
             WriteStore(text);
             return true;
         }},
        {"symlink that leads nowhere",
         [this] {
             fs::create_directories(StoreFolder());
             fs::create_symlink(Home() / "gone" / "registry", StoreFile());
             return true;
         }},
        {"symlink loop",
         [this] {
             fs::create_directories(StoreFolder());
             // The relative target is looked up in the link's own folder, so the link points to
             // itself.
             fs::create_symlink("registry", StoreFile());
             return true;
         }},
        {"unreadable file",
         [&] {
             WriteStore(head);
             fs::permissions(StoreFile(), fs::perms::owner_write);
             // Root can read the file in spite of its mode, so there the case is skipped.
             return !RunningAsRoot();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(StoreFolder());
        if (!c.make())
            continue;
        // Taken after the entry is made and before the first access, so it covers reads as well as
        // writes.
        const Fingerprint before = FingerprintOf(StoreFile());
        const std::vector<std::string> names = Names(StoreFolder());

        // Reads give the defaults; writes fail and change nothing.
        EXPECT_FALSE(Exists(kDisplay));
        EXPECT_FALSE(Create(kDisplay));
        // The top key exists without being stored, so this failure cannot come from a missing key.
        EXPECT_FALSE(SetDword("Software", "x", 1));
        EXPECT_TRUE(FingerprintOf(StoreFile()) == before);
        std::vector<std::string> after = Names(StoreFolder());
        // A failed write may leave its lock file behind; any other new name is an error.
        std::erase(after, "registry.lock");
        EXPECT_EQ(after, names);
        // Following the dangling link must not create the folder it points into.
        EXPECT_FALSE(fs::exists(Home() / "gone"));
    }
}

TEST_F(KeyFileTest, SymlinkToTheStoreIsFollowedAndKept) {
    const fs::path elsewhere = Home() / "dotfiles";
    struct Case {
        const char* label;
        fs::path link;   // what the store path points to
        fs::path second; // when not empty: a second link, from `link` to the file
    };
    // A relative target counts from the folder that holds the link, not from the working
    // directory. In the chain the store path leads to `via`, which leads to `settings` beside it.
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
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before anything reads it.
        std::ofstream(file, std::ios::binary) << "# mine\n[Software\\Quor\\Pemblor\\Display]\n"
                                                 "kept=dword:00000001\n";
        fs::create_symlink(c.link, StoreFile());
        if (!c.second.empty())
            fs::create_symlink(c.second, elsewhere / "via");

        EXPECT_EQ(DwordAt(kDisplay, "kept"), 1u);
        ASSERT_TRUE(Exists(kDisplay));
        ASSERT_TRUE(SetDword(kDisplay, "x", 5));
        // A second write in a row, so that it has to work on what the first one left of the links
        // and the file.
        ASSERT_TRUE(SetDword(kDisplay, "y", 6));

        // The links stay; the file they lead to holds the values.
        EXPECT_TRUE(fs::is_symlink(StoreFile()));
        EXPECT_EQ(fs::read_symlink(StoreFile()), c.link);
        if (!c.second.empty()) {
            EXPECT_EQ(fs::read_symlink(elsewhere / "via"), c.second);
        }
        // Opened by its own path, not through the link, to prove that the values reached the
        // target.
        std::ifstream in(file, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        for (const char* line :
             {"# mine", "kept=dword:00000001", "x=dword:00000005", "y=dword:00000006"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        EXPECT_EQ(DwordAt(kDisplay, "y"), 6u);
        // No temporary file is left in either folder.
        EXPECT_EQ(Names(StoreFolder()), (std::vector<std::string>{"registry", "registry.lock"}));
        // One entry is `settings` itself; the chain adds `via`.
        EXPECT_EQ(Names(elsewhere).size(), c.second.empty() ? 1u : 2u);

        // A change made to the file through another path is seen.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << "[Software\\Quor\\Pemblor\\Display]\nx=dword:00000007\n";
        EXPECT_EQ(DwordAt(kDisplay, "x"), 7u);
    }
}

TEST_F(KeyFileTest, FileIsParsedOnlyWhenItChanges) {
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000001\n");
    // The count may already be above zero, so the test compares differences from this point.
    const std::size_t parses = ParseCount();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(DwordAt(kDisplay, "x"), 1u);
    // Twenty reads of an unchanged file cost one parse, the one after it was written.
    EXPECT_EQ(ParseCount(), parses + 1);

    // Own writes need no parse of their result.
    ASSERT_TRUE(Exists(kDisplay));
    ASSERT_TRUE(SetDword(kDisplay, "y", 2));
    EXPECT_EQ(DwordAt(kDisplay, "y"), 2u);
    EXPECT_EQ(ParseCount(), parses + 1);

    // Rewritten in place at once with as many bytes: still seen.
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000003\n");
    // The new text has the same length as the old and follows it closely, so size alone cannot
    // reveal the change, and a coarse timestamp might not either.
    EXPECT_EQ(DwordAt(kDisplay, "x"), 3u);
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000004\n");
    EXPECT_EQ(DwordAt(kDisplay, "x"), 4u);
    // The rewrite from outside dropped `y`, so the value set earlier must not be merged back from
    // memory.
    EXPECT_EQ(DwordAt(kDisplay, "y"), std::nullopt);
}

TEST_F(KeyFileTest, FolderBlockedByAFile) {
    std::ofstream(StoreFolder()) << "not a folder";
    // The top key does not depend on the disk: it is there even when the folder cannot be made.
    EXPECT_TRUE(Exists("Software"));
    EXPECT_FALSE(Exists(kProduct));
    EXPECT_FALSE(Create(kProduct));
    EXPECT_FALSE(SetDword("Software", "x", 1));
}

TEST_F(KeyFileTest, UnreadableFolder) {
    if (RunningAsRoot())
        GTEST_SKIP() << "permissions do not bind root";
    ASSERT_TRUE(Create(kProduct));
    ASSERT_TRUE(SetDword(kProduct, "x", 1));
    const std::string before = ReadStore();

    // Without the right to search the folder, the file inside cannot be reached, although its own
    // mode is unchanged.
    fs::permissions(StoreFolder(), fs::perms::none);
    EXPECT_EQ(Get(kProduct, "x"), std::nullopt);
    EXPECT_FALSE(SetDword(kProduct, "x", 2));
    EXPECT_FALSE(Exists(kProduct));

    // Readable but not writable: reads work, writes fail and change nothing.
    fs::permissions(StoreFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(DwordAt(kProduct, "x"), 1u);
    // Changing a stored value and adding a new one, as in the next check, must both fail here; the
    // comparison at the end shows that neither left a trace.
    EXPECT_FALSE(SetDword(kProduct, "x", 2));
    EXPECT_FALSE(SetDword(kProduct, "y", 2));
    // Gives back full rights, since nothing can be removed from a folder that is not writable.
    fs::permissions(StoreFolder(), fs::perms::owner_all);
    EXPECT_EQ(ReadStore(), before);
}

} // namespace
