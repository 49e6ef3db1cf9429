#pragma once
// Temporary files of the mail access layer and the views: names in the user's private temporary
// folder, files made there with exclusive create (mode 0600) and recorded in the settings so that
// a later run deletes what this one left behind.

#include <string>
#include <vector>

class TQoConfiguration;

// A full path in the private temporary folder for the file part of fileName ("Attach.tmp" when
// it is empty). Characters that cannot stand in a name become "_". With keepName false an
// existing file gives name_1.ext, name_2.ext, ... (the first that does not exist).
std::string MakeTempFileName(const std::string& fileName, bool keepName);

// Opens an existing file for reading; -1 on failure. The caller closes it.
int OpenFileForRead(const std::string& path);

// Makes empty temporary files and deletes them again when it is freed.
class TMdoFileToucher {
public:
    // Records made files in this configuration (the global one when null).
    explicit TMdoFileToucher(TQoConfiguration* configuration = nullptr);
    ~TMdoFileToucher();
    TMdoFileToucher(const TMdoFileToucher&) = delete;
    TMdoFileToucher& operator=(const TMdoFileToucher&) = delete;

    // The temporary path of fileName (names kept); the file is made and recorded when it does not
    // exist yet. Never raises: the path is returned in every case.
    std::string CreateTempFile(const std::string& fileName);
    const std::vector<std::string>& Files() const { return FFiles; }

private:
    TQoConfiguration* FConfiguration;
    std::vector<std::string> FFiles;
};
