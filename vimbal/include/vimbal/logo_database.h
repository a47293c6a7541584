#pragma once

#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

class AvContent;

// Finds channel logo files in a folder tree laid out as
// <root>/<network id>/<legalised service name>.png, remembers logos that were
// looked for and not found, and reports them in <root>/missing_logos.txt when
// destroyed. Found paths are cached process-wide. One thread at a time.
class VIMBAL_API LogoDatabase
{
public:
    LogoDatabase();
    virtual ~LogoDatabase();

    LogoDatabase(const LogoDatabase &) = delete;
    LogoDatabase &operator=(const LogoDatabase &) = delete;

    void setPath(const std::string &root);
    const std::string &getPath() const { return path; }
    void setReportingActive(bool active);

    // Path of a file below <root>/<networkId> (or the whole tree when
    // networkId is 0) whose lower-cased name without its extension is the
    // legalised name, else starts with it followed by '_'; empty when none.
    // The tree is read once; a miss is looked up again only after the
    // folder itself changed (or clearCache).
    std::string getFilename(const std::string &name, unsigned networkId);
    // The logo file of a service: <root>/<networkId>/<legalised name>.png
    // when it exists; otherwise empty, and the logo is marked with a
    // ".missing" file and listed in the report.
    std::string getServiceFilename(const std::string &serviceName, int networkId);
    // The item's own logo address when it has one; for a service without
    // one, its logo file as getServiceFilename finds it; otherwise empty.
    std::string getFilename(AvContent *item);

    // Every byte that is not an ASCII letter or digit becomes '_', then lower case.
    static std::string legalise(const std::string &name);
    // Empties the process-wide cache of found logos, misses and folder lists.
    static void clearCache();

private:
    void recordMissing(const std::string &candidate, const std::string &line);
    void writeReport() const;

    std::string path;
    bool reportingActive = true;
    std::vector<std::string> missing;
};
