/*
 * Holds the open vault's group lists and item jobs, and turns each change a view asks for into a
 * GroupOperations or SecureNotes call, a save of the changed list and a signal. Records are found
 * by identity: locate gives a group's owner tag and position, and item and group search by
 * identifier. The jobs' own signals are sent on as the vault's, so views listen to one object.
 */
#include "Vault.h"

#include "GroupOperations.h"
#include "ItemJobs.h"
#include "VaultConversion.h"
#include "model/GroupLists.h"
#include "notes/SecureNotes.h"

Vault::Vault(AppDelegate& app, QObject* parent)
    : QObject(parent), m_app(app), m_lists(std::make_unique<GroupLists>(app)),
      m_jobs(std::make_unique<ItemJobs>(app, *m_lists))
{
    connect(m_jobs.get(), &ItemJobs::itemsListed, this, &Vault::itemsAdded);
    connect(m_jobs.get(), &ItemJobs::itemDropped, this,
            [this](const FileModelPtr& item) { emit itemsRemoved({item}); });
    connect(m_jobs.get(), &ItemJobs::itemFinished, this,
            [this](const FileModelPtr& item, bool, const QList<Error>&) { emit itemChanged(item); });
    connect(m_jobs.get(), &ItemJobs::listSaveFailed, this, &Vault::listSaveFailed);
}

Vault::~Vault()
{
    // The jobs go first: they end their work and write the lists they changed.
    m_jobs.reset();
}

QList<Error> Vault::load()
{
    QList<Error> problems = m_lists->setUp();
    // What a conversion cut short left is put right before anything reads a store.
    problems += VaultConversion::tidyOpenedVaults(*m_lists, m_app);
    return problems;
}

QString Vault::idOf(const FileModel& item)
{
    // Notes are listed under the notes owner and known by their path; every other item is known by
    // its encrypted path.
    return item.groupName == kNotesOwner ? item.path : item.encryptedPath;
}

FileModelPtr Vault::item(const QString& id) const
{
    if (id.isEmpty())
        return nullptr;
    // Searches every group of every shown list in turn; the first record with the identifier wins,
    // and an empty identifier matches nothing.
    for (const QString& owner : m_lists->shownOwners()) {
        const GroupList* list = m_lists->listOf(owner);
        if (!list)
            continue;
        for (const GroupModelPtr& group : *list) {
            for (const FileModelPtr& item : group->fileModels) {
                if (idOf(*item) == id)
                    return item;
            }
        }
    }
    return nullptr;
}

GroupModelPtr Vault::group(const QString& owner, const QString& groupId) const
{
    const GroupList* list = m_lists->listOf(owner);
    if (!list || groupId.isEmpty())
        return nullptr;
    for (const GroupModelPtr& group : *list) {
        if (group->path == groupId)
            return group;
    }
    return nullptr;
}

std::pair<QString, qsizetype> Vault::locate(const GroupModelPtr& group) const
{
    if (!group)
        return {QString(), -1};
    // Looks in the system and notes lists first, then in each drive vault's by key; a group in
    // none of them gives position -1, which the operations refuse.
    QStringList owners{kSystemOwner, kNotesOwner};
    if (m_lists->portableLists)
        owners += m_lists->portableLists->keys();
    for (const QString& owner : std::as_const(owners)) {
        if (const GroupList* list = m_lists->listOf(owner); list && list->contains(group))
            return {owner, list->indexOf(group)};
    }
    return {QString(), -1};
}

namespace {

Error notListed(const GroupModelPtr& group)
{
    return Error{Error::Code::NotFound, group ? group->name : QString(), QStringLiteral("the group is not listed any more")};
}

} // namespace

Result<GroupModelPtr> Vault::createGroup(const QString& owner, const QString& name)
{
    auto made = GroupOperations::createGroup(*m_lists, owner, name, false);
    if (!made.ok())
        return made;
    saveSoon(owner);
    emit groupAdded(owner, made.value());
    return made;
}

Result<void> Vault::renameGroup(const GroupModelPtr& group, const QString& name)
{
    const auto [owner, position] = locate(group);
    if (position < 0)
        return notListed(group);
    auto renamed = GroupOperations::renameGroup(*m_lists, owner, position, name, false);
    if (!renamed.ok())
        return renamed;
    saveSoon(owner);
    emit groupRenamed(owner, group);
    return success();
}

Result<void> Vault::deleteGroup(const GroupModelPtr& group)
{
    const auto [owner, position] = locate(group);
    if (position < 0)
        return notListed(group);
    auto deleted = GroupOperations::deleteGroup(*m_lists, owner, position, false);
    if (!deleted.ok())
        return deleted;
    saveSoon(owner);
    emit groupRemoved(owner, group);
    return success();
}

Result<void> Vault::moveItem(const FileModelPtr& item, const GroupModelPtr& to)
{
    if (!item)
        return Error{Error::Code::NotFound, QString(), QStringLiteral("no item to move")};
    const auto [owner, position] = locate(to);
    if (position < 0)
        return notListed(to);
    // The item's groupName must equal the target list's owner tag.
    if (owner != item->groupName)
        return Error{Error::Code::Refused, item->name, QStringLiteral("an item moves only to a group of its own list")};
    const GroupList& list = *m_lists->listOf(owner);
    // The source group is found before the move; value gives null when the index groupOf returns
    // is out of range.
    const GroupModelPtr from = list.value(GroupOperations::groupOf(list, item));
    auto moved = GroupOperations::moveItem(*m_lists, item, position, false);
    if (!moved.ok())
        return moved;
    // A move within the same group saves nothing and emits nothing.
    if (from == to)
        return success();
    saveSoon(owner);
    emit itemMoved(item, from, to);
    return success();
}

Result<FileModelPtr> Vault::addNote(const GroupModelPtr& group)
{
    const auto [owner, position] = locate(group);
    // Only a group of the notes list takes a note; any other group is refused as not listed.
    if (position < 0 || owner != kNotesOwner)
        return notListed(group);
    auto note = SecureNotes::addNoteAction(*m_lists, position);
    if (!note.ok())
        return note;
    emit itemsAdded({note.value()});
    return note;
}

Result<void> Vault::renameNote(const FileModelPtr& note, const QString& title)
{
    auto renamed = SecureNotes::renameNote(*m_lists, note, title);
    // A rename that fails halfway may still have changed the record.
    emit itemChanged(note);
    return renamed;
}

Result<void> Vault::deleteNote(const FileModelPtr& note)
{
    // Whether the note is listed is checked before and after the delete, so itemsRemoved goes out
    // only when this call took it out of the list, even if the delete then fails.
    const bool wasListed = note && !note->path.isEmpty() && item(note->path) == note;
    auto deleted = SecureNotes::deleteNote(*m_lists, note);
    if (wasListed && item(note->path) != note)
        emit itemsRemoved({note});
    return deleted;
}

void Vault::listsReplaced()
{
    emit listsChanged();
}

Result<void> Vault::flush()
{
    return m_jobs->saveChangedLists();
}

void Vault::saveSoon(const QString& owner)
{
    m_jobs->saveSoon(owner);
}
