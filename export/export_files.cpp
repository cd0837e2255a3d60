// zarnic-export's side of its files: what the composing found, printed, and
// the files written through the writer. The composing itself (model_mesh.cpp,
// glb.cpp, vox.cpp, baked.cpp) prints nothing, so the library shares it.
#include <vector>

#include "export_messages.h"
#include "formats.h"
#include "model_mesh.h"
#include "output.h"

namespace {

// Each message prints the limit, not the count reached: for steps 255 * 255 + 255 * 255 * 255 =
// 16646400. The casts turn the 64-bit constants into the unsigned long that %lu reads.
int failBudget(BudgetPassed passed) {
    switch (passed) {
    case BudgetPassed::steps:
        return fail(kExportTooManySteps, static_cast<unsigned long>(kMostSteps));
    case BudgetPassed::cells:
        return fail(kExportTooManyCells, static_cast<unsigned long>(kMostCells));
    case BudgetPassed::none:
    case BudgetPassed::stretches:
        break;
    }
    // Placed after the switch so that every path returns a value while the switch still names each
    // enumerator. The limit printed is 2^22 / 2 = 2097152.
    return fail(kExportTooManyStretches, static_cast<unsigned long>(kMostStretches));
}

// The writer's result as the program reports it.
int reportWritten(int written, const char *outputPath) {
    // Refusals are asked about first: the next test calls any nonzero result that is left a write
    // error, and the reason would be lost.
    if (const char *why = outputRefusalReason(written)) return fail(kOutputRefused, outputPath, why);
    if (written != 0) return fail(kOutputWriteError, outputPath);
    return 0;
}

}  // namespace

int failExport(const ExportReport &r) {
    switch (r.stop) {
    case ExportStop::none:
        return 0;
    case ExportStop::section:
        return failLines(describeSectionRefusal(r.cells.walk, r.section, r.cells.stop));
    case ExportStop::budget:
        return failBudget(r.cells.passed);
    case ExportStop::tooManyFaces:
        return fail(kExportTooManyFaces, static_cast<unsigned long>(kMostFaceRects));
    case ExportStop::noSections:
        return fail(kExportNoSections);
    case ExportStop::noMemory:
        break;
    case ExportStop::tooFarUp:
        return fail(kExportTooFarUp, static_cast<long>(r.section), r.height);
    case ExportStop::tooTall:
        return fail(kVoxTooTall, static_cast<long>(r.section), r.height);
    }
    // noMemory breaks out of the switch to land here, which also gives the function a return on
    // every path.
    return fail(kExportNoMemory);
}

// fail serves only to print here: its 1 is dropped, so a warning does not change the exit status.
void printSectionWarnings(const std::vector<SectionWarning> &warnings) {
    for (const SectionWarning &w : warnings) {
        // Widened because the messages read it with %li, and a variadic call would not convert an
        // int32 to long by itself.
        const long number = w.section;
        switch (w.warning) {
            case ExportWarning::boundsUnusable: fail(kExportBoundsUnusable, number); break;
            case ExportWarning::transformUnusable: fail(kExportTransformUnusable, number); break;
            case ExportWarning::offsetUnusable: fail(kExportOffsetUnusable, number); break;
            case ExportWarning::noCells: fail(kExportSectionEmpty, number); break;
        }
    }
}

int exportGlb(const VoxelDocument *document, const ModelMesh &model, const char *outputPath,
              const FileIdentity &input) {
    ExportReport found;
    GlbFile *file = composeGlb(document, model, &found);
    if (!file) return failExport(found);
    // As with the bitmap: whatever name leads to the input, it is not
    // written over. Its size is known before the first byte is composed.
    const OutputOptions options{input, glbSize(file)};
    // The status is held, not returned at once: the writer draws its bytes from `file`, which must
    // outlive the call and be released whether or not the write succeeded.
    const int status = reportWritten(writeOutputFileFrom(outputPath, handOverGlb, file, &options), outputPath);
    releaseGlb(file);
    return status;
}

int exportVox(const VoxelDocument *document, std::int32_t section, bool byOffset, const char *outputPath,
              const FileIdentity &input) {
    ExportReport found;
    std::vector<std::uint8_t> file;
    std::vector<SectionWarning> warnings;
    // When composing fails, any warnings gathered are dropped and only the reason is printed.
    if (!composeVox(document, section, &file, &found, byOffset, &warnings)) return failExport(found);
    printSectionWarnings(warnings);
    // For the whole model `section` is -1, no number to print, so that case has a message without
    // one.
    if (found.coloursMerged && section == kWholeModel)
        fail(kVoxSceneColoursMerged, found.merged, found.kept);
    else if (found.coloursMerged)
        fail(kVoxColoursMerged, static_cast<long>(section), found.merged, found.kept);
    // The block only points at the vector's bytes, so `file` must stay unchanged until the writer
    // returns.
    const OutputBlock block{file.data(), file.size()};
    const OutputOptions options{input};
    return reportWritten(writeOutputFile(outputPath, &block, 1, &options), outputPath);
}
