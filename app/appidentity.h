#pragma once

// The application's identity. Its settings file and its data folder (QStandardPaths' AppDataLocation:
// firmware archive, user definitions, device interface cache) are named after it, and the command-line
// tool takes the same identity so that it finds the application's data where the application keeps it.
namespace AppIdentity {

constexpr const char *kOrganization = "ZELK";
constexpr const char *kApplication = "ZELK Tool";

} // namespace AppIdentity
