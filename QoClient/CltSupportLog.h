#pragma once
// The support log: a text report about the installation for the user to send to support (versions
// of the program's files, the platform, the message sources, the error log and the program's
// registry trees), rewritten each time it is shown or mailed.

#include <string>
#include <vector>

#include "JubLog.h"

class TMdoDriver;

// The maker's addresses for comments, questions and problem reports.
inline constexpr const char* SupportCommentAddress = "comments@brumel.example";
inline constexpr const char* SupportQuestionAddress = "questions@brumel.example";
inline constexpr const char* SupportProblemAddress = "support@brumel.example";

class TCltSupportLog : public TJubLog {
public:
    // Deletes an existing log ("Cannot delete file "%0:s"." when that fails), then writes the title.
    explicit TCltSupportLog(const std::string& fileName);

    // The drivers of the sources that have one.
    void WriteReport(const std::vector<TMdoDriver*>& drivers);

private:
    void WriteVersions();
    void WritePlatform();
    void WriteSources(const std::vector<TMdoDriver*>& drivers);
    void WriteErrorLog();
    void WriteRegistrySections();
};

// Writes a new support log of the active catalog with the report.
void WriteSupportLog(const std::vector<TMdoDriver*>& drivers);
// Writes the support log, then opens a new mail to the support address with the support log and
// the synchronisation log attached.
void SendProblemReport(const std::vector<TMdoDriver*>& drivers);
