#pragma once

#include "core/Result.h"
#include "model/FileModel.h"

#include <QList>

class GroupLists;

// Reads what the open vaults keep beside their item stores (which
// HidingEngine::verify reads item by item): every list file and its previous
// generation, every note's text and attachments, every thumbnail. Each is
// opened and decoded as its use would, and what does not is reported, one
// problem each. Nothing is written, moved or made again.
namespace VaultCheck {

struct Report
{
    int lists = 0;       // list files read, both generations counted
    int notes = 0;       // note texts read
    int attachments = 0; // note attachments read
    int thumbnails = 0;  // thumbnail files read
    QList<Error> problems;
};

// This computer's two lists and the list of each open drive vault, each
// generation that is there: every one must open and parse as a list.
void checkLists(const GroupLists& lists, Report& report);
// Every note of the notes list: its text must open, and so must every
// attachment of its package.
void checkNotes(const GroupLists& lists, Report& report);
// Every file of the thumbnail folders of this computer's vault and of each
// open drive vault must decode as a picture.
void checkThumbnails(const GroupLists& lists, Report& report);
// The three at once.
Report checkAll(const GroupLists& lists);

// The item's thumbnail, when it has one: an error of kind Damaged when the
// file is there and does not decode as a picture.
Result<void> checkThumbnailOf(const FileModel& item);

} // namespace VaultCheck
