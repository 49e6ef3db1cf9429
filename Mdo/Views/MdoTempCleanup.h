#pragma once
// At program exit: the temporary files recorded in the settings are deleted unless the user changed
// them. Only files inside the program's private temporary folder are touched, and no symbolic link
// is followed, whatever the settings list.

class TQoConfiguration;

// A file whose last change lies at most this long after its creation counts as unchanged (29.98 s).
inline constexpr double kMdoTempUnchangedDays = 0.000347;

// Every recorded name is taken off the list. An unchanged file is deleted; one that cannot be
// deleted and still exists is recorded again for the next exit. A changed file stays and is
// forgotten, as is any name outside the private folder or naming a link.
void DeleteRecordedTempFiles(TQoConfiguration& configuration);
