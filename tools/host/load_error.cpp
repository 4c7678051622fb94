/*
 * Words the outcome of a load as text, with details from the report only for the two failures.
 */
#include "tools/host/load_error.h"

#include "tools/common/text.h"

std::string DescribeLoadFailure(std::string const& path, LoadReport const& report)
{
    switch (report.outcome) {
    case LoadOutcome::CannotLoad:
        return "cannot load plug-in '" + path + "': " + SystemMessage(report.error);
    case LoadOutcome::MissingExport:
        return "plug-in '" + path + "' lacks export(s): " + report.missing +
               (report.decorated.empty() ? "" : " (exported only decorated: " + report.decorated + ")");
    case LoadOutcome::Loaded:
        break;
    }
    // Reached for Loaded, and for a value outside the enumeration, which no case catches.
    return "plug-in '" + path + "' loaded";
}
