// zarnic's loads and saves: the reader's and the writer's results, and the
// lines that report them.
#include "operations.h"
#include "output.h"
#include "voxel_file.h"
#include "zarnic_messages.h"

VoxelDocument *loadVoxelDocument(const char *fileName, FileIdentity *source) {
    LoadFailure failure = kLoadOk;
    FileIdentity read{};
    VoxelDocument *document = readVoxelFile(fileName, &failure, &read);
    if (!document) fail(kLoadError, fileName, kLoadFailureTexts[failure]);
    if (source) *source = read;
    return document;
}

int saveVoxelDocument(const char *fileName, const VoxelDocument *document) {
    const VoxelHeader *header = document->header;
    std::int32_t sectionCount = header->sectionCount.get();
    std::int32_t footerCount = header->footerCount.get();
    std::uint64_t bodySize = header->bodySize.get();
    // An empty block cannot be written, and a block that runs past its view
    // would be read from outside the document: refuse both before the output
    // is opened, so nothing is created or cut.
    if (sectionCount <= 0 || footerCount <= 0 || bodySize == 0 ||
        !sectionHeadersInside(document, sectionCount) || !sectionFootersInside(document, footerCount) ||
        !bodyInside(document, &bodySize))
        return fail(kSaveError, fileName);
    const OutputBlock blocks[] = {
        {document->header, sizeof(VoxelHeader)},
        {document->palette, sizeof(Palette)},
        {document->sectionHeaders, sizeof(SectionHeader) * static_cast<std::uint64_t>(sectionCount)},
        {document->body, bodySize},
        {document->footers, sizeof(SectionFooter) * static_cast<std::uint64_t>(footerCount)},
    };
    const int written = writeOutputFile(fileName, blocks, sizeof blocks / sizeof blocks[0]);
    if (const char *why = outputRefusalReason(written)) return fail(kSaveRefused, fileName, why);
    if (written != 0) return fail(kSaveError, fileName);
    return 0;
}

