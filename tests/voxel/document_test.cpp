// Loading and saving documents: the size bounds, the signature, byte-for-byte
// saves, and saves that never damage what was there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "devices.h"
#include "document.h"
#include "operations.h"
#include "output.h"
#include "zarnic_run.h"

namespace {

std::vector<std::uint8_t> signedBlank(std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    const char signature[] = "Voxel Animation";
    std::copy(signature, signature + 16, bytes.begin());
    return bytes;
}

struct LoadCase {
    const char *name;
    std::vector<std::uint8_t> bytes;
    const char *out;
    const char *err;
};

const char kNotVoxel[] = "Error: \"in.vxl\": File is not a voxel animation\n";
const char kEmptyReport[] = "Voxel comprises of 0 section(s), total voxel data 0 bytes\n";

std::vector<std::uint8_t> withByte(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

std::vector<LoadCase> loadCases() {
    return {
        {"empty file", {}, "", kNotVoxel},
        {"921 bytes", signedBlank(921), "", kNotVoxel},
        {"922 bytes", signedBlank(922), kEmptyReport, ""},
        {"1048576 bytes", signedBlank(1048576), kEmptyReport, ""},
        {"1048577 bytes", signedBlank(1048577), "", kNotVoxel},
        {"signature ending in a space", withByte(signedBlank(922), 15, ' '), "", kNotVoxel},
        {"signature with a wrong first letter", withByte(signedBlank(922), 0, 'v'), "", kNotVoxel},
        {"anything after the signature", withByte(signedBlank(922), 16, 0xFF), kEmptyReport, ""},
    };
}

TEST(Load, SizeBoundsAndSignature) {
    for (const LoadCase &c : loadCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), c.bytes);
        testsupport::RunResult r = runZarnicIn(dir.path(), {"in.vxl"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, *c.err ? 1 : 0);
    }
}

// The size is taken in 64 bits on every host. A file of 4 GiB and 922 bytes
// is too large; a 32-bit size would wrap to 922 and load it as the empty
// file at its start, and 32-bit file offsets would not open it at all. The
// file is sparse: only its first bytes take room on the disk.
TEST(Load, FileBeyondFourGibibytesIsTooLarge) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), signedBlank(922));
    std::error_code error;
    std::filesystem::resize_file(dir.file("in.vxl"), (std::uint64_t{1} << 32) + 922, error);
    if (error) GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();
    testsupport::RunResult r = runZarnicIn(dir.path(), {"in.vxl"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kNotVoxel);
    EXPECT_EQ(r.status, 1);
}

TEST(Load, FromBytesAgreesWithTheFileLoadAndPrintsNothing) {
    std::vector<std::uint8_t> bytes = fixture::buildVoxel(oneSectionModel()).bytes;
    VoxelDocument *document = loadVoxelDocumentFromBytes(bytes.data(), bytes.size());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->header->sectionCount.get(), 1);
    EXPECT_EQ(document->body, document->image + 830);
    EXPECT_EQ(reinterpret_cast<std::uint8_t *>(document->footers), document->image + 874);
    releaseVoxelDocument(document);

    // The reason comes back as a code; the words are the program's to print.
    LoadFailure failure = kLoadOk;
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadVoxelDocumentFromBytes(bytes.data(), 900, &failure), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failure, kLoadNotVoxel);
}

// The checked-access layer, asked directly for the records at the edges of
// the header's counts and of the storage behind each view. The commands ask
// it only for records they have already bounded, so only here does a broken
// range test show. The file is oneSectionModel() with one footer's worth of
// bytes after it: 1058 bytes, section header at 802, body of 44 bytes at
// 830, footer at 874, the extra bytes at 966. The counts say one section
// and one footer, so header 1 and footer 1 lie inside the image all the same.
TEST(CheckedAccess, RefusesRecordsPastTheCountOrTheStorage) {
    std::vector<std::uint8_t> bytes = fixture::buildVoxel(oneSectionModel()).bytes;
    ASSERT_EQ(bytes.size(), 966u);
    bytes.resize(966 + 92, 0x33);
    auto load = [](const std::vector<std::uint8_t> &file) {
        return loadVoxelDocumentFromBytes(file.data(), file.size());
    };
    auto at = [](const VoxelDocument *d, std::size_t offset) { return static_cast<const void *>(d->image + offset); };
    // A negative index whose record offset, taken modulo 2^64, comes round
    // to 16 (headers) or 52 (footers): only the sign test refuses it.
    const std::int64_t wrapsToHeader16 = -658812288346769700, wrapsToFooter52 = -200508087757712517;

    VoxelDocument *d = load(bytes);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<const void *>(sectionHeaderAt(d, 0)), at(d, 802));
    EXPECT_EQ(sectionHeaderAt(d, 1), nullptr) << "one past sectionCount";
    EXPECT_EQ(sectionHeaderAt(d, -1), nullptr);
    EXPECT_EQ(sectionHeaderAt(d, wrapsToHeader16), nullptr);
    EXPECT_EQ(static_cast<const void *>(sectionFooterAt(d, 0)), at(d, 874));
    EXPECT_EQ(sectionFooterAt(d, 1), nullptr) << "one past footerCount";
    EXPECT_EQ(sectionFooterAt(d, -1), nullptr);
    EXPECT_EQ(sectionFooterAt(d, wrapsToFooter52), nullptr);
    // Storage: 256 bytes from the section headers on hold 9 headers (252
    // bytes), 184 from the footers on hold 2 footers.
    EXPECT_TRUE(sectionHeadersInside(d, 9));
    EXPECT_FALSE(sectionHeadersInside(d, 10));
    EXPECT_TRUE(sectionFootersInside(d, 2));
    EXPECT_FALSE(sectionFootersInside(d, 3));
    EXPECT_TRUE(sectionFootersInside(d, 0));
    EXPECT_TRUE(sectionFootersInside(d, -5)) << "a negative count means no records";
    std::uint64_t bodySize = 0;
    EXPECT_TRUE(bodyInside(d, &bodySize));
    EXPECT_EQ(bodySize, 44u);

    // The same document told how far each view may reach: moved 92 bytes
    // at a time, the footers view reaches the image's end and stops there.
    SectionFooter *view = d->footers;
    std::uint64_t room = d->footersRoom;
    ASSERT_EQ(room, 184u);
    moveView(view, room, 92);
    EXPECT_EQ(static_cast<const void *>(view), at(d, 966));
    EXPECT_EQ(room, 92u);
    moveView(view, room, 93);  // one byte more than is left
    EXPECT_EQ(static_cast<const void *>(view), at(d, 1058));
    EXPECT_EQ(room, 0u);
    moveView(view, room, 1);
    EXPECT_EQ(static_cast<const void *>(view), at(d, 1058));
    EXPECT_EQ(room, 0u);
    releaseVoxelDocument(d);

    // Counts that claim more than the image holds: the record that would
    // straddle the image's end is refused, the last whole one is not.
    std::vector<std::uint8_t> claims = bytes;
    fixture::pokeInt32(claims, fixture::kSectionCountAt, 100);
    fixture::pokeInt32(claims, fixture::kFooterCountAt, 3);
    d = load(claims);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<const void *>(sectionHeaderAt(d, 8)), at(d, 802 + 8 * 28));
    EXPECT_EQ(sectionHeaderAt(d, 9), nullptr) << "bytes 1054 to 1081 of a 1058-byte image";
    releaseVoxelDocument(d);
    fixture::pokeInt32(claims, fixture::kSectionCountAt, 1);
    d = load(claims);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<const void *>(sectionFooterAt(d, 1)), at(d, 966));
    EXPECT_EQ(sectionFooterAt(d, 2), nullptr) << "a footer from the image's end on";
    releaseVoxelDocument(d);

    // The body is 228 bytes from its start to the image's end.
    for (std::uint32_t size : {228u, 229u}) {
        std::vector<std::uint8_t> body = bytes;
        fixture::pokeUint32(body, fixture::kBodySizeAt, size);
        d = load(body);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(bodyInside(d, &bodySize), size == 228u) << size;
        releaseVoxelDocument(d);
    }
}

// Saves go through the document functions directly: the commands that save
// arrive with their own operations.
class Save : public testing::Test {
protected:
    TempDir dir;
    std::vector<std::uint8_t> good = fixture::buildVoxel(oneSectionModel()).bytes;

    VoxelDocument *load(const std::vector<std::uint8_t> &bytes) {
        testsupport::writeFile(dir.file("in.vxl"), bytes);
        VoxelDocument *document = loadVoxelDocument(dir.file("in.vxl").c_str());
        EXPECT_NE(document, nullptr);
        return document;
    }

    // Saves and yields what was printed on standard error.
    std::string save(const VoxelDocument *document, const std::string &path, int expectedStatus) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(saveVoxelDocument(path.c_str(), document), expectedStatus);
        return testing::internal::GetCapturedStderr();
    }

    std::set<std::string> entriesInDir() const { return testsupport::folderEntries(dir.path()); }
};

TEST_F(Save, WritesAByteForByteCopy) {
    VoxelDocument *document = load(good);
    EXPECT_EQ(save(document, dir.file("out.vxl"), 0), "");
    releaseVoxelDocument(document);
    EXPECT_EQ(testsupport::readFile(dir.file("out.vxl")), good);
}

TEST_F(Save, DropsBytesAfterTheFooters) {
    std::vector<std::uint8_t> longer = good;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    VoxelDocument *document = load(longer);
    save(document, dir.file("out.vxl"), 0);
    releaseVoxelDocument(document);
    EXPECT_EQ(testsupport::readFile(dir.file("out.vxl")), good);
}

TEST_F(Save, MayReplaceTheFileItWasLoadedFrom) {
    std::vector<std::uint8_t> longer = good;
    longer.push_back(9);
    VoxelDocument *document = load(longer);
    save(document, dir.file("in.vxl"), 0);
    releaseVoxelDocument(document);
    EXPECT_EQ(testsupport::readFile(dir.file("in.vxl")), good);
}

TEST_F(Save, RefusesEmptyBlocksWithoutTouchingTheOutput) {
    const std::size_t fields[] = {fixture::kSectionCountAt, fixture::kFooterCountAt, fixture::kBodySizeAt};
    for (std::size_t field : fields) {
        for (std::int32_t value : {0, -1}) {
            if (field == fixture::kBodySizeAt && value != 0) continue;  // bodySize is unsigned
            SCOPED_TRACE(testing::Message() << "field " << field << " = " << value);
            std::vector<std::uint8_t> bytes = good;
            fixture::pokeInt32(bytes, field, value);
            VoxelDocument *document = load(bytes);
            testsupport::writeFile(dir.file("old.vxl"), {'o', 'l', 'd'});
            EXPECT_EQ(save(document, dir.file("old.vxl"), 1), "Error writing voxel file \"" + dir.file("old.vxl") + "\"\n");
            EXPECT_EQ(save(document, dir.file("new.vxl"), 1), "Error writing voxel file \"" + dir.file("new.vxl") + "\"\n");
            releaseVoxelDocument(document);
            EXPECT_EQ(testsupport::readText(dir.file("old.vxl")), "old");
            EXPECT_FALSE(testsupport::fileExists(dir.file("new.vxl")));
        }
    }
}

TEST_F(Save, RefusesBlocksThatRunPastTheImage) {
    std::vector<std::uint8_t> bytes = good;
    fixture::pokeInt32(bytes, fixture::kFooterCountAt, 2);  // the file holds one footer
    VoxelDocument *document = load(bytes);
    EXPECT_EQ(save(document, dir.file("out.vxl"), 1), "Error writing voxel file \"" + dir.file("out.vxl") + "\"\n");
    releaseVoxelDocument(document);
    EXPECT_FALSE(testsupport::fileExists(dir.file("out.vxl")));
}

TEST_F(Save, UnwritablePlacesFailAndLeaveNoTemporaryFile) {
    VoxelDocument *document = load(good);
    testsupport::writeFile(dir.file("plain"), {'x'});
    std::vector<std::string> paths = {dir.file("no-such-folder/out.vxl"), dir.file("plain/out.vxl")};
    std::set<std::string> entries = {"in.vxl", "plain"};
#ifndef _WIN32
    const std::string full = testsupport::fullDevice(dir);  // Windows has no device that is always full
    if (full.rfind(dir.path(), 0) == 0) entries.insert("full");
    paths.push_back(full);
#endif
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(save(document, path, 1), "Error writing voxel file \"" + path + "\"\n");
    }
    releaseVoxelDocument(document);
    EXPECT_EQ(entriesInDir(), entries);
#ifndef _WIN32
    EXPECT_TRUE(testsupport::isCharacterDevice(full, 1, 7)) << "the device was replaced";
#endif
}

TEST_F(Save, KeepsPermissionBitsAndWritesThroughLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has neither permission bits nor the symbolic links the save follows";
#else
    testsupport::writeFile(dir.file("target.vxl"), {'o', 'l', 'd'});
    ASSERT_EQ(chmod(dir.file("target.vxl").c_str(), 0640), 0);
    ASSERT_EQ(symlink("target.vxl", dir.file("link.vxl").c_str()), 0);
    VoxelDocument *document = load(good);
    save(document, dir.file("link.vxl"), 0);
    releaseVoxelDocument(document);
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.vxl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(dir.file("target.vxl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(testsupport::readFile(dir.file("target.vxl")), good);
    EXPECT_EQ(entriesInDir().size(), 3u);
#endif
}

TEST_F(Save, NewFilesFollowTheUmask) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows gives new files the folder's permissions; there is no umask to follow";
#else
    // A new file is made as any program makes one: 0666 less the umask.
    const std::pair<mode_t, mode_t> masksAndModes[] = {{027, 0640}, {002, 0664}, {077, 0600}, {0, 0666}};
    VoxelDocument *document = load(good);
    for (const auto &[mask, mode] : masksAndModes) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        const std::string out = dir.file("out-" + std::to_string(mask) + ".vxl");
        mode_t old = umask(mask);
        save(document, out, 0);
        umask(old);
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << (st.st_mode & 07777);
    }
    releaseVoxelDocument(document);
#endif
}

TEST_F(Save, WritesDirectlyToWhatIsNotARegularFile) {
    VoxelDocument *document = load(good);
    const std::string null = testsupport::nullDevice(dir);
    EXPECT_EQ(save(document, null, 0), "");
#ifndef _WIN32
    EXPECT_TRUE(testsupport::isCharacterDevice(null, 1, 3)) << "the device was replaced";

    // A pipe with its reader already there: the save must not wait for one,
    // and a writer that renamed a file over the pipe would leave the reader
    // with nothing to read. The file is far smaller than the pipe's buffer.
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(save(document, pipe, 0), "");
    std::vector<std::uint8_t> got(good.size() + 1);
    ssize_t length = read(reader, got.data(), got.size());
    close(reader);
    got.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    EXPECT_EQ(got, good);
    struct stat st;
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
#endif
    releaseVoxelDocument(document);
}

}  // namespace

#ifndef _WIN32
namespace {

// Outputs named through descriptors: no folder to write a replacement in,
// and a stream that goes on after the output.
TEST(OutputThroughDescriptors, APipeNamedByItsDescriptorGetsTheBytes) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const char bytes[] = "picture bytes";
    const OutputBlock block{bytes, sizeof bytes};
    std::string path = "/dev/fd/" + std::to_string(ends[1]);
    EXPECT_EQ(writeOutputFile(path.c_str(), &block, 1), 0);
    close(ends[1]);
    char got[64] = {};
    EXPECT_EQ(read(ends[0], got, sizeof got), static_cast<ssize_t>(sizeof bytes));
    close(ends[0]);
    EXPECT_STREQ(got, bytes);
}

TEST(OutputThroughDescriptors, PictureToStandardOutputComesBeforeTheSuccessLine) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), fixture::buildVoxel(oneSectionModel()).bytes);
    testsupport::RunResult toFile = runZarnicIn(dir.path(), {"-b", "in.vxl", "pic.bmp"});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    std::vector<std::uint8_t> picture = testsupport::readFile(dir.file("pic.bmp"));
    // A pipe, as in `| viewer`: a regular file that standard output writes
    // to is replaced instead, and the success line goes to the old file.
    testsupport::RunOptions piped;
    piped.stdoutPipe = testsupport::RunOptions::Pipe::whole;
    testsupport::RunResult toStdout = runZarnicIn(dir.path(), {"-b", "in.vxl", "/dev/stdout"}, piped);
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.err, "");
    EXPECT_EQ(toStdout.out, std::string(picture.begin(), picture.end()) + "Voxel section 1 saved as \"/dev/stdout\"\n");
}

// Root may write anywhere, so the check runs as an ordinary user: in a child
// that gives up root first, when the tests run as root.
TEST(OutputThroughDescriptors, AReadOnlyFileIsNotReplaced) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.file("kept.vxl");
    testsupport::writeFile(path, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const OutputBlock block{"new", 3};
        _exit(writeOutputFile(path.c_str(), &block, 1) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have been refused";
    EXPECT_EQ(testsupport::readText(path), "old");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

}  // namespace
#endif
