/*
 * Tests for the document's binary format and file handling, run against a fake module factory and
 * a fake host that records calls. Expected files are built byte by byte with FromHex, Ascii and
 * Cat. Each one is then loaded, saved or damaged, and the result is compared with the byte layout
 * these helpers encode. RefusedAndIntact is the common check for bad input: a refused load must
 * leave the earlier document untouched, down to its category pointers, host calls, modified flag
 * and saved bytes. Later tests cover real files (FIFOs, oversize files, a failed write under a
 * file-size limit), the walk order of start all and stop all, and how often the producer id lookup
 * runs.
 */
#include "DocTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace wbdoc;

namespace {

// A new document saved at once, byte by byte: the count, the category class
// written in full before the first record, a class reference before each
// later one, and each record (version 1, caption, image, no modules).
std::vector<uint8_t> NewDocumentBytes()
{
    const std::pair<const char*, uint8_t> cats[] = {
        {"Miscellaneous", 6}, {"VIP", 2}, {"ModBus", 4}, {"Korvasel", 3}, {"Sisteam", 5},
        {"Ethernet", 7}, {"SYSTEM 21", 8}, {"Ethernet IP", 7}, {"EGD", 7}, {"GCOM", 7},
    };
    // The category count is a little-endian 32-bit value, so 10 is written as 0A 00 00 00.
    std::vector<uint8_t> out = FromHex("0A000000");
    bool first = true;
    for (auto& [caption, image] : cats) {
        // A new class tag is FFFF, then schema 1, then the name length 10, then the name. A later
        // reference is the 16-bit value 0x8001, written low byte first as 01 80. It refers to the
        // first class defined.
        out = Cat({out, first ? Cat({FromHex("FFFF 0100 0A00"), Ascii("CInterface")}) : FromHex("0180")});
        first = false;
        const std::string c = caption;
        // Each record is version 1 (4 bytes), a one-byte caption length, the caption, the image as
        // 4 bytes and a module count of 0 (4 bytes). That is 13 bytes plus the caption length.
        out = Cat({out, FromHex("01000000"), {uint8_t(c.size())}, Ascii(c), {image, 0, 0, 0}, FromHex("00000000")});
    }
    return out;
}

// Gives the ten captions by index, or "<null>" where GetInterface returns no object. A missing
// category then shows up in the comparison instead of crashing the test.
std::vector<std::string> Captions(const CWirebenchDoc& doc)
{
    std::vector<std::string> out;
    for (int i = 0; i < CWirebenchDoc::kCategoryCount; ++i)
        out.push_back(doc.GetInterface(i) ? doc.GetInterface(i)->m_strName : "<null>");
    return out;
}

} // namespace

TEST(Document, NewDocumentSavesTheGoldenBytes)
{
    CWirebenchDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    const auto bytes = doc.SaveToBytes();
    // The 240 bytes are 4 for the count, 16 for the full class tag, 9 × 2 for references, 10 × 13
    // fixed record bytes and 72 caption bytes.
    ASSERT_EQ(bytes.size(), 240u);
    EXPECT_EQ(bytes, NewDocumentBytes());
    // The first line of the layout, spelled out.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16),
              FromHex("0A000000 FFFF0100 0A00 43 49 6E 74 65 72"));
}

TEST(Document, FewerCategoriesGetTheDefaultsWithSystem21)
{
    // The first three category objects of a new document, count 3.
    auto golden = NewDocumentBytes();
    CWirebenchDoc full;
    full.OnNewDocument();
    // The running offset starts past the 4-byte count. Each of the next three lines adds one
    // category's tag, version (4), caption length byte (1), caption and the 8 bytes of image and
    // module count.
    size_t end = 4;
    {
        // Length of the first three records: tag + record each.
        end += 16 + 4 + 1 + 13 + 8;
        // The later categories use the 2-byte class reference instead of the 16-byte class tag.
        end += 2 + 4 + 1 + 3 + 8;
        end += 2 + 4 + 1 + 6 + 8;
    }
    std::vector<uint8_t> three(golden.begin(), golden.begin() + long(end));
    // Only the low byte of the count changes, so the cut file claims exactly the three records it
    // still holds.
    three[0] = 3;
    CWirebenchDoc doc;
    std::string error;
    ASSERT_TRUE(doc.LoadFromBytes(three.data(), three.size(), &error)) << error;
    EXPECT_EQ(Captions(doc), (std::vector<std::string>{"Miscellaneous", "VIP", "ModBus", "Korvasel", "Sisteam",
                                                       "Ethernet", "System 21", "Ethernet IP", "EGD", "GCOM"}));
    // The seven categories absent from the file take these default images: index 6 gets 8, and
    // indexes 5, 7, 8 and 9 get 7.
    const int images[] = {6, 2, 4, 3, 5, 7, 8, 7, 7, 7};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(doc.GetInterface(i)->m_nImage, images[i]) << i;

    // No categories at all reads too.
    const auto none = FromHex("00000000");
    // A count of 0 with nothing after it still yields all ten default categories, so
    // GetInterface(6) and GetInterface(0) are not null.
    ASSERT_TRUE(doc.LoadFromBytes(none.data(), none.size(), &error)) << error;
    EXPECT_EQ(doc.GetInterface(6)->m_strName, "System 21");
    EXPECT_EQ(doc.GetInterface(0)->m_strName, "Miscellaneous");
}

TEST(Document, VersionOneModuleBlockHasNoValueBlock)
{
    // The fake factory is needed because the record holds a module that must be created while
    // loading.
    UseFakeFactory fake;
    // One category holding one VIP integer module written with version 1 and
    // the user-values flag set: no value block follows.
    const auto file = Cat({FromHex("01000000 FFFF 0100 0A00"), Ascii("CInterface"),
                           FromHex("01000000 03 564950 02000000 01000000"
                                   "01000000 01000000 03 616263 E8030000 07000000 00000000"
                                   "32000000 01000000 10000000")});
    CWirebenchDoc doc;
    std::string error;
    // The module record follows the module count: type, version 1, a host of length 3, port
    // E8030000 (1000), telegram id 7, a zero field, period 32000000 (50), the user-values flag 1
    // and value count 10000000 (16). No value block comes after it.
    ASSERT_TRUE(doc.LoadFromBytes(file.data(), file.size(), &error)) << error;
    CModule* m = doc.GetInterface(0)->GetAt(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_strHost, "abc");
    EXPECT_EQ(m->m_nPort, 1000u);
    EXPECT_EQ(m->m_nTelegramId, 7); // stored, not renumbered
    EXPECT_EQ(m->m_nPeriod, 50u);
    EXPECT_EQ(m->m_bUserValues, 1u);
    EXPECT_EQ(m->m_nValueCount, 16);
    EXPECT_EQ(m->m_dwWalkingBit, 0u);
    // Category 1 is absent from the one-record file, so it gets its default caption.
    EXPECT_EQ(doc.GetInterface(1)->m_strName, "VIP");
}

// ---- damaged files ----------------------------------------------------------------

namespace {

// A small valid file: categories 0 and 1 with two modules, one with values.
struct SmallFile {
    // The saved bytes of MakeSmallFile's document. The offsets below index into this vector.
    std::vector<uint8_t> bytes;
    size_t firstTag = 4;        // FF FF of the first category
    // Set by MakeSmallFile. Zero until then.
    size_t secondTag = 0;       // 01 80 of the second
    size_t moduleCount = 0;     // module count of category 0
    size_t firstType = 0;       // type id of the first module
    size_t firstValueCount = 0; // value count of the first module
    size_t firstHost = 0;       // host length byte of the first module
    size_t firstVersion = 0;
};

// The offsets are computed from the layout, not searched for. The next test checks them against
// the bytes, so a layout change fails there first.
SmallFile MakeSmallFile()
{
    UseFakeFactory fake;
    CWirebenchDoc doc;
    doc.OnNewDocument();
    CModule* a = doc.GetInterface(0)->AddModule(kTypeS21Master);
    a->m_strHost = "plc-7";
    a->m_bUserValues = 1;
    a->SetSlot(3, 0xDEADBEEF);
    doc.GetInterface(1)->AddModule(kTypeVipReal);
    SmallFile f;
    f.bytes = doc.SaveToBytes();
    f.firstTag = 4;
    // Past the count (4), the class tag (16), version (4), length byte (1), "Miscellaneous" (13)
    // and image (4): offset 42.
    f.moduleCount = 4 + 16 + 4 + 1 + 13 + 4;
    // After the 4-byte module count come the module type at 46, its version at 50 and the host
    // length byte at 54.
    f.firstType = f.moduleCount + 4;
    f.firstVersion = f.firstType + 4;
    f.firstHost = f.firstVersion + 4;
    // After the host length byte and the five host bytes come five 4-byte fields before the value
    // count: 54 + 1 + 5 + 20 = 80.
    f.firstValueCount = f.firstHost + 1 + 5 + 5 * 4;
    // After the value count come a 132-byte value block and 4 more bytes, so category 1's class
    // reference starts at 220.
    f.secondTag = f.firstValueCount + 4 + 132 + 4;
    return f;
}

// Overwrites bytes at the offset in a copy; the length stays the same. The patch must fit inside
// the vector.
std::vector<uint8_t> With(std::vector<uint8_t> b, size_t at, const std::vector<uint8_t>& patch)
{
    std::copy(patch.begin(), patch.end(), b.begin() + long(at));
    return b;
}

// Inserts bytes at the offset in a copy, so every later offset shifts by the length of extra.
std::vector<uint8_t> Inserted(std::vector<uint8_t> b, size_t at, const std::vector<uint8_t>& extra)
{
    b.insert(b.begin() + long(at), extra.begin(), extra.end());
    return b;
}

// Loads `prior` into a document, then tries `bad`: it must be refused with a
// message, and the document must be the very same one as before.
::testing::AssertionResult RefusedAndIntact(const std::vector<uint8_t>& prior, const std::vector<uint8_t>& bad,
                                            std::string* message = nullptr)
{
    // The document gets a host so the check can see whether a refused load touched the tree.
    CWirebenchDoc doc;
    FakeHost host;
    doc.SetHost(&host);
    std::string error;
    if (!doc.LoadFromBytes(prior.data(), prior.size(), &error))
        return ::testing::AssertionFailure() << "the valid file was refused: " << error;
    // The flag is set by hand so that a load which resets it, even one that then fails, is caught.
    doc.SetModifiedFlag(true);
    // Pointers are compared, not contents. A load that builds new categories and swaps them in
    // would fail here even if the captions matched.
    CInterface* before[10];
    for (int i = 0; i < 10; ++i)
        before[i] = doc.GetInterface(i);
    host.calls.clear();
    error.clear();
    if (doc.LoadFromBytes(bad.data(), bad.size(), &error))
        return ::testing::AssertionFailure() << "accepted";
    if (error.empty())
        return ::testing::AssertionFailure() << "refused without a message";
    if (message)
        *message = error;
    for (int i = 0; i < 10; ++i)
        if (doc.GetInterface(i) != before[i])
            return ::testing::AssertionFailure() << "category " << i << " was replaced";
    if (!host.calls.empty())
        return ::testing::AssertionFailure() << "the tree was cleared";
    if (!doc.IsModified())
        return ::testing::AssertionFailure() << "the modified flag changed";
    // Comparing saved bytes with prior requires prior to round-trip exactly, which holds for
    // NewDocumentBytes.
    if (doc.SaveToBytes() != prior)
        return ::testing::AssertionFailure() << "the document changed";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Document, SmallFileLayoutIsWhatTheTableAssumes)
{
    UseFakeFactory fake;
    const SmallFile f = MakeSmallFile();
    // Category 0 holds one module, saved with version 2, a five-byte host and a value count of 32.
    EXPECT_EQ(f.bytes[f.moduleCount], 1);
    EXPECT_EQ(f.bytes[f.firstType], kTypeS21Master);
    EXPECT_EQ(f.bytes[f.firstVersion], 2);
    EXPECT_EQ(f.bytes[f.firstHost], 5);
    EXPECT_EQ(f.bytes[f.firstValueCount], 32);
    EXPECT_EQ(f.bytes[f.secondTag], 0x01);
    EXPECT_EQ(f.bytes[f.secondTag + 1], 0x80);
}

TEST(Document, EveryTruncationIsRefused)
{
    UseFakeFactory fake;
    const SmallFile f = MakeSmallFile();
    const auto prior = NewDocumentBytes();
    // Every prefix is tried, from the empty input up to one byte short. Each must fail with a
    // message that names an offset.
    for (size_t n = 0; n < f.bytes.size(); ++n) {
        const std::vector<uint8_t> cut(f.bytes.begin(), f.bytes.begin() + long(n));
        std::string message;
        ASSERT_TRUE(RefusedAndIntact(prior, cut, &message)) << "cut at " << n;
        ASSERT_NE(message.find("offset"), std::string::npos) << message;
    }
}

TEST(Document, DamagedFieldsAreRefusedWithAMessage)
{
    UseFakeFactory fake;
    const SmallFile f = MakeSmallFile();
    const auto& b = f.bytes;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* expect; // part of the message
    };
    // Each case damages one field of the small file. The expected text is the part of the message
    // that names the field. Counts above 10, schemas other than 1, class names other than the
    // expected one and versions other than 1 or 2 are all refused.
    const Case cases[] = {
        {"count 11", With(b, 0, {11}), "11 categories"},
        {"count 0xFFFFFFFF", With(b, 0, {0xFF, 0xFF, 0xFF, 0xFF}), "categories"},
        {"class name CInterfacf", With(b, f.firstTag + 15, {'f'}), "CInterfacf"},
        {"schema 2", With(b, f.firstTag + 2, {2}), "schema 2"},
        {"class name length 0", With(b, f.firstTag + 4, {0, 0}), "class name"},
        {"class name length 0xFFFF", With(b, f.firstTag + 4, {0xFF, 0xFF}), "class name"},
        {"null tag", With(b, f.secondTag, {0, 0}), "empty object"},
        {"object back-reference", With(b, f.secondTag, {2, 0}), "object 2"},
        {"unknown class index", With(b, f.secondTag, {2, 0x80}), "Class reference 2"},
        {"big object tag", With(b, f.secondTag, {0xFF, 0x7F}), "32-bit object tag"},
        {"first tag a reference", With(b, f.firstTag, {1, 0x80}), "Class reference 1"},
        {"module count huge", With(b, f.moduleCount, {0xFF, 0xFF, 0xFF, 0x7F}), "module count"},
        {"module type 13", With(b, f.firstType, {13}), "module type 13"},
        {"module type 11", With(b, f.firstType, {11}), "module type 11"},
        {"module type 24", With(b, f.firstType, {24}), "module type 24"},
        {"module version 3", With(b, f.firstVersion, {3}), "version"},
        {"module version 0", With(b, f.firstVersion, {0}), "version"},
        {"value count 33", With(b, f.firstValueCount, {33}), "Value count"},
        {"value count -1", With(b, f.firstValueCount, {0xFF, 0xFF, 0xFF, 0xFF}), "Value count"},
        {"host length 7 bytes of FF", Inserted(With(b, f.firstHost, {0xFF}), f.firstHost + 1,
                                               {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "string"},
        {"host length 0xFFFFFFFF", Inserted(With(b, f.firstHost, {0xFF}), f.firstHost + 1,
                                            {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), "string"},
        {"host length 16-bit beyond", Inserted(With(b, f.firstHost, {0xFF}), f.firstHost + 1, {0x00, 0xF0}),
         "string"},
        {"wide string", Inserted(With(b, f.firstHost, {0xFF}), f.firstHost + 1, {0xFE, 0xFF, 0x05}), "string"},
    };
    for (const Case& c : cases) {
        std::string message;
        // The earlier document is the golden new one, not the small file, so a partly applied load
        // would change the saved bytes.
        EXPECT_TRUE(RefusedAndIntact(NewDocumentBytes(), c.bytes, &message)) << c.name;
        EXPECT_NE(message.find(c.expect), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find("offset"), std::string::npos) << c.name << ": " << message;
    }
}

TEST(Document, BytesAfterTheEndAreRefused)
{
    const auto prior = NewDocumentBytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* offset;
    };
    // The offset in the message is where the unread bytes start: 240 after a full new document, 4
    // after a zero count.
    const Case cases[] = {
        {"one byte more", Cat({prior, {0}}), "offset 240"},
        {"a second document", Cat({prior, prior}), "offset 240"},
        {"zeros: count 0, then more zeros", std::vector<uint8_t>(4096, 0), "offset 4"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_TRUE(RefusedAndIntact(prior, c.bytes, &message)) << c.name;
        // rfind from position 0 returning 0 means the message begins with this text.
        EXPECT_EQ(message.rfind("Unexpected file format.", 0), 0u) << c.name << ": " << message;
        EXPECT_NE(message.find(c.offset), std::string::npos) << c.name << ": " << message;
    }
    // Exactly the four bytes of count 0 are still a document: ten default categories.
    CWirebenchDoc doc;
    // Four zero bytes read as count 0 with nothing left over, so this is the boundary of the
    // trailing-bytes rule.
    const std::vector<uint8_t> empty(4, 0);
    std::string error;
    EXPECT_TRUE(doc.LoadFromBytes(empty.data(), empty.size(), &error)) << error;
    EXPECT_NE(doc.GetInterface(9), nullptr);
}

// ---- files on disk ----------------------------------------------------------------

namespace {

// A modified document with one VIP module, hosted by a fake whose form
// commits before a save, and the path it is to be saved to.
struct HostedDocument {
    // Members are built in declaration order. The fake factory exists before the document, and dir
    // exists before path is made from it.
    UseFakeFactory fake;
    QTemporaryDir dir;
    const QString path = dir.filePath("plant.tcp");
    CWirebenchDoc doc;
    FakeHost host;
    CModule* module = nullptr;
    // The host is set before OnNewDocument. The call list is cleared last, so each test sees only
    // the calls its own actions cause.
    HostedDocument()
    {
        doc.SetHost(&host);
        doc.OnNewDocument();
        module = doc.GetInterface(1)->AddModule(kTypeVipInt);
        doc.SetModifiedFlag();
        host.calls.clear();
    }
};

} // namespace

TEST(Document, SaveCommitsTheFormFirstAndOpenReadsItBack)
{
    HostedDocument h;
    // The form holds a port the module has not been given yet.
    h.host.onCommit = [&] { h.module->m_nPort = 6100; };
    std::string error;
    ASSERT_TRUE(h.doc.OnSaveDocument(h.path, &error)) << error;
    EXPECT_EQ(h.host.calls, (std::vector<std::string>{"CommitVisibleForm"}));
    EXPECT_FALSE(h.doc.IsModified());
    EXPECT_EQ(h.doc.GetPathName(), h.path);

    CWirebenchDoc other;
    FakeHost otherHost;
    other.SetHost(&otherHost);
    other.OnNewDocument();
    otherHost.calls.clear();
    ASSERT_TRUE(other.OnOpenDocument(h.path, &error)) << error;
    // Opening releases the earlier modules through the host exactly once, with no other host call.
    EXPECT_EQ(otherHost.calls, (std::vector<std::string>{"ReleaseModules"}));
    ASSERT_EQ(other.GetInterface(1)->GetSize(), 1);
    EXPECT_EQ(other.GetInterface(1)->GetAt(0)->m_nPort, 6100u);

    // A failed open names the file and leaves the loaded document in place.
    EXPECT_FALSE(other.OnOpenDocument(h.dir.filePath("missing.tcp"), &error));
    EXPECT_NE(error.find("missing.tcp"), std::string::npos) << error;
    EXPECT_EQ(other.GetInterface(1)->GetSize(), 1);
}

TEST(Document, AFormThatRefusesAFieldStopsTheSave)
{
    HostedDocument h;
    // When the form refuses to commit, the save stops before any file is written, keeps the
    // modified flag and sets no path.
    h.host.refuses = true;
    std::string error;
    EXPECT_FALSE(h.doc.OnSaveDocument(h.path, &error));
    EXPECT_NE(error.find("not saved"), std::string::npos) << error;
    EXPECT_FALSE(QFile::exists(h.path));
    EXPECT_TRUE(h.doc.IsModified());
    EXPECT_TRUE(h.doc.GetPathName().isEmpty());
}

TEST(Document, OnlyRegularFilesOfADocumentsSizeAreOpened)
{
    UseFakeFactory fake;
    QTemporaryDir dir;
    const QString good = dir.filePath("plant.tcp");
    const QString fifo = dir.filePath("pipe.tcp");
    const QString huge = dir.filePath("huge.tcp");
    // Opening a FIFO for reading with no writer blocks. The document must reject it by file type
    // without reading it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        // Sparse: as long as one byte more than the bound, without the disk space.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize makes a sparse file one byte over the bound, so the size check is tested without
        // writing that much data.
        ASSERT_TRUE(f.resize(qint64(CWirebenchDoc::kMaxDocumentBytes) + 1));
    }
    CWirebenchDoc doc;
    FakeHost host;
    doc.SetHost(&host);
    doc.OnNewDocument();
    doc.GetInterface(1)->AddModule(kTypeVipInt);
    std::string error;
    ASSERT_TRUE(doc.OnSaveDocument(good, &error)) << error;
    const auto saved = doc.SaveToBytes();
    host.calls.clear();

    struct Case {
        const char* name;
        QString path;
        const char* expect;
    };
    // Each case must fail without touching the loaded document. Its message must name the path and
    // the reason.
    const Case cases[] = {
        {"a FIFO without a writer (would hang)", fifo, "not a regular file"},
        {"a device without end", QStringLiteral("/dev/zero"), "not a regular file"},
        {"a directory", dir.path(), "not a regular file"},
        {"larger than any document", huge, "67108864 bytes"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(doc.OnOpenDocument(c.path, &error)) << c.name;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.path.toStdString()), std::string::npos) << c.name << ": " << error;
        // The path name of the earlier good save survives every refused open.
        EXPECT_EQ(doc.GetPathName(), good) << c.name;
        EXPECT_EQ(doc.SaveToBytes(), saved) << c.name;
        EXPECT_TRUE(host.calls.empty()) << c.name;
    }
}

TEST(Document, AFailedSaveLeavesTheOldFileWhole)
{
    UseFakeFactory fake;
    QTemporaryDir dir;
    const QString path = dir.filePath("plant.tcp");
    CWirebenchDoc doc;
    doc.OnNewDocument();
    std::string error;
    ASSERT_TRUE(doc.OnSaveDocument(path, &error)) << error;
    // Forty more modules push the next save past the 300-byte limit set below. The saved new
    // document is only 240 bytes.
    for (int i = 0; i < 40; ++i)
        doc.GetInterface(0)->AddModule(kTypeTechno);

    // Files may not grow beyond 300 bytes for a moment: the save must fail.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, writing past RLIMIT_FSIZE fails with EFBIG instead of killing the test
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = doc.OnSaveDocument(path, &error);
    // The limit and signal handler are restored before any expectation runs, so test output and
    // later tests are not cut short.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    // The error must carry the system's text for the write failure, not a generic message.
    EXPECT_NE(error.find("File too large"), std::string::npos) << "the system's reason, not an unknown error: " << error;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray onDisk = f.readAll();
    // The earlier save is still on disk byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(onDisk.begin(), onDisk.end()), NewDocumentBytes());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"plant.tcp"}); // no temporary left over
}

// ---- start all / stop all ----------------------------------------------------------

TEST(Document, StartAllAndStopAllWalkCategoriesAndListsInOrder)
{
    UseFakeFactory fake;
    std::vector<std::string> log;
    g_log = &log;
    CWirebenchDoc doc;
    doc.OnNewDocument();
    CModule* misc = doc.GetInterface(0)->AddModule(kTypeTechno);  // Module 0
    doc.GetInterface(2)->AddModule(kTypeModBusInt);               // Module 0
    CModule* shown = doc.GetInterface(1)->AddModule(kTypeVipInt); // Module 0
    // The log names modules by telegram id. The ids set below (7, 20, 90) and this module's 101
    // are what the expected lines show.
    doc.GetInterface(1)->AddModule(kTypeVipReal);                 // Module 101
    doc.GetInterface(9)->AddModule(kTypeGCom);                    // Module 0
    misc->m_nTelegramId = 7;
    doc.GetInterface(2)->GetAt(0)->m_nTelegramId = 20;
    doc.GetInterface(9)->GetAt(0)->m_nTelegramId = 90;
    misc->m_bRunning = 1; // already running: not started again

    // The walk goes through categories 0 to 9 and each list in order. It skips the running module
    // in category 0 and the module passed in, which stays stopped.
    doc.StartAllModules(shown);
    EXPECT_EQ(log, (std::vector<std::string>{"start Module 101", "start Module 20", "start Module 90"}));
    EXPECT_EQ(shown->m_bRunning, 0);

    log.clear();
    shown->m_bRunning = 1;
    // Stop skips the module passed in, which stays running. It stops the rest in the same order,
    // starting with the shown module of telegram id 0.
    doc.StopAllModules(misc);
    EXPECT_EQ(log, (std::vector<std::string>{"stop Module 0", "stop Module 101", "stop Module 20", "stop Module 90"}));
    EXPECT_EQ(misc->m_bRunning, 1);
    g_log = nullptr;
}

TEST(Document, OpeningLooksTheLocalProducerIdUpOnceAndKeepsTheStoredOnes)
{
    // Every EGD module made asks for the local producer id; while a document
    // is read they share one lookup, and each keeps the id its record holds.
    int lookups = 0;
    in_addr here{};
    here.s_addr = htonl(0xC0000201); // 192.0.2.1
    // The fake lookup counts calls and always returns the same address. `here` and `lookups` are
    // captured by reference and outlive every call.
    wb::SetLookupFunction([&](const std::string&) {
        ++lookups;
        wb::LookupResult r;
        r.address = here;
        return r;
    });
    CWirebenchDoc doc;
    doc.OnNewDocument();
    for (uint32_t i = 0; i < 20; ++i)
        static_cast<CEgdModule*>(doc.GetInterface(8)->AddModule(kTypeEgd))->m_nProducerId = 1000 + i;
    EXPECT_EQ(lookups, 20) << "a module added by the user looks its id up";
    const auto bytes = doc.SaveToBytes();

    lookups = 0;
    CWirebenchDoc other;
    std::string error;
    ASSERT_TRUE(other.LoadFromBytes(bytes.data(), bytes.size(), &error)) << error;
    // Twenty EGD records cause one lookup while loading, and each module keeps the producer id
    // from its record instead of a looked-up one.
    EXPECT_EQ(lookups, 1);
    ASSERT_EQ(other.GetInterface(8)->GetSize(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(static_cast<CEgdModule*>(other.GetInterface(8)->GetAt(i))->m_nProducerId, 1000u + uint32_t(i));

    // After the open a new module asks again: the address may have changed.
    other.GetInterface(8)->AddModule(kTypeEgd);
    // The shared lookup lasts only for the load. A module added afterwards triggers its own
    // lookup.
    EXPECT_EQ(lookups, 2);
    // The lookup is reset so later tests do not call a lambda that captures this test's locals.
    wb::SetLookupFunction({});
}
