// zarnic-export's files: composed in memory (glb.cpp, vox.cpp), reported,
// and written through the writer.
#include <vector>

#include "export_messages.h"
#include "formats.h"
#include "output.h"

namespace {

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
    return fail(kExportTooManyStretches, static_cast<unsigned long>(kMostStretches));
}

// Prints the warnings, then the reason the export stopped, if it did.
// Yields 0, or 1 when it stopped.
int report(const ExportReport &r) {
    for (std::int32_t number : r.unplaced) fail(kExportBoundsUnusable, static_cast<long>(number));
    switch (r.stop) {
    case ExportStop::none:
        break;
    case ExportStop::section:
        return failLines(describeSectionRefusal(r.cells.walk, r.section, r.cells.stop));
    case ExportStop::budget:
        return failBudget(r.cells.passed);
    case ExportStop::tooManyFaces:
        return fail(kExportTooManyFaces, static_cast<unsigned long>(kMostFaceRects));
    case ExportStop::noSections:
        return fail(kExportNoSections);
    case ExportStop::noMemory:
        return fail(kExportNoMemory);
    case ExportStop::tooFarUp:
        return fail(kExportTooFarUp, static_cast<long>(r.section), r.height);
    case ExportStop::tooTall:
        return fail(kVoxTooTall, static_cast<long>(r.section), r.height);
    }
    if (r.coloursMerged) fail(kVoxColoursMerged, static_cast<long>(r.section), r.merged, r.kept);
    return 0;
}

// The writer's result as the program reports it.
int reportWritten(int written, const char *outputPath) {
    if (written == kOutputIsNotOver) return fail(kOutputIsInput, outputPath);
    if (written != 0) return fail(kOutputWriteError, outputPath);
    return 0;
}

}  // namespace

int exportGlb(const VoxelDocument *document, std::int32_t section, const char *outputPath,
              const FileIdentity &input) {
    ExportReport found;
    GlbFile *file = composeGlb(document, section, &found);
    int status = report(found);
    if (status == 0) {
        const OutputOptions options{input};
        status = reportWritten(writeOutputFileFrom(outputPath, handOverGlb, file, &options), outputPath);
    }
    releaseGlb(file);
    return status;
}

int exportVox(const VoxelDocument *document, std::int32_t section, const char *outputPath,
              const FileIdentity &input) {
    ExportReport found;
    std::vector<std::uint8_t> file;
    if (!composeVox(document, section, &file, &found)) return report(found);
    if (report(found) != 0) return 1;
    const OutputBlock block{file.data(), file.size()};
    const OutputOptions options{input};
    return reportWritten(writeOutputFile(outputPath, &block, 1, &options), outputPath);
}
