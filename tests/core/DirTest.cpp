/*
 * Tests Dir, a handle on an opened folder that opens, makes, stats and removes names below it, and
 * the Contained path checks. Each test builds a Tree in its own TestEnvironment: root/a/b/file,
 * with outside/victim/precious beside root as the thing that must survive. The parameterised suite
 * puts a link below root that points outward, then tries every Dir operation through that link. It
 * runs once with Dir::lookUpStepByStep switched on and once with it off, and expects each attempt
 * to be refused with BadPlace while victim stays untouched. The other tests cover removing a link,
 * refusing names that climb out, normal work below the root, and the checkNoLinks and
 * relativeBelow helpers.
 */
#include "core/Dir.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A tree with something worth keeping outside it: root/a/b/file, and
// outside/victim/precious beside root.
struct Tree
{
    // env is declared first because root and outside read env.root(), and members are initialised
    // in the order they are declared.
    TestEnvironment env;
    QString root = env.root() + QStringLiteral("/root");
    QString outside = env.root() + QStringLiteral("/outside");
    Tree()
    {
        QDir().mkpath(root + QStringLiteral("/a/b"));
        QDir().mkpath(outside + QStringLiteral("/victim"));
        TestFiles::write(root + QStringLiteral("/a/b/file"), "inside");
        TestFiles::write(outside + QStringLiteral("/victim/precious"), "keep me");
    }
    void link(const QString& target, const QString& at) const
    {
        // The link is made at root/at with the target stored as given, so a relative target
        // resolves from the folder that holds the link.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root + QLatin1Char('/') + at).constData()), 0);
    }
    // True only while precious still reads exactly "keep me".
    bool victimWhole() const { return TestFiles::read(outside + QStringLiteral("/victim/precious")) == "keep me"; }
};

// One outward link placed below root; "OUT" in target stands for the outside folder and is swapped
// in before the link is made.
struct LinkCase
{
    const char* what;
    const char* linkAt;     // below root
    const char* target;     // where it points
    const char* reachedBy;  // the name looked up below root
};

// The parameter is a LinkCase paired with the lookup switch that SetUp applies.
class DirLinks : public ::testing::TestWithParam<std::tuple<LinkCase, bool>>
{
protected:
    void SetUp() override { Dir::lookUpStepByStep(std::get<1>(GetParam())); }
    // Switching back to false keeps the mode from carrying into the tests that follow.
    void TearDown() override { Dir::lookUpStepByStep(false); }
};

} // namespace

TEST_P(DirLinks, NothingOutsideIsReachedRemovedOrMade)
{
    const LinkCase& c = std::get<0>(GetParam());
    Tree tree;
    // For example, "OUT/victim" becomes <env>/outside/victim; relative targets contain no OUT and
    // stay as written.
    const QString target = QString::fromUtf8(c.target).replace(QStringLiteral("OUT"), tree.outside);
    tree.link(target, QString::fromUtf8(c.linkAt));
    auto root = Dir::open(tree.root);
    ASSERT_TRUE(root.ok());
    const Dir& dir = root.value();
    const QString name = QString::fromUtf8(c.reachedBy);

    auto opened = dir.openDir(name);
    EXPECT_FALSE(opened.ok()) << c.what;
    EXPECT_EQ(opened.errorCode(), Error::Code::BadPlace) << c.what << ": " << opened.error().toStdString();
    // The error names the place asked for and the link met on the way there.
    const QString link = tree.root + QLatin1Char('/') + QString::fromUtf8(c.linkAt);
    // The path is the one asked for (root/a/g/victim in the middle case), while the detail names
    // the link met on the way.
    EXPECT_EQ(opened.failure().path, tree.root + QLatin1Char('/') + name) << c.what;
    EXPECT_TRUE(opened.failure().detail.contains(link + QStringLiteral(" is a link (to ") + target + QLatin1Char(')')))
        << c.what << ": " << opened.error().toStdString();
    auto file = dir.openFile(name + QStringLiteral("/precious"), O_RDONLY);
    EXPECT_FALSE(file.ok()) << c.what;
    // If an open does succeed, its descriptor is closed so the case leaves nothing open.
    if (file.ok())
        ::close(file.value());
    EXPECT_FALSE(dir.makeDir(name + QStringLiteral("/new")).ok()) << c.what;
    EXPECT_FALSE(dir.remove(name + QStringLiteral("/precious")).ok()) << c.what;
    EXPECT_FALSE(dir.stat(name + QStringLiteral("/precious")).ok()) << c.what;
    // LinkKept allows a link only at the final place; here the link sits on the way, so it is
    // still refused and named.
    const auto checked = Contained::checkNoLinks(tree.root, tree.root + QLatin1Char('/') + name + QStringLiteral("/precious"),
                                                 Contained::AtPath::LinkKept);
    EXPECT_EQ(checked.errorCode(), Error::Code::BadPlace) << c.what;
    EXPECT_TRUE(checked.failure().detail.contains(link)) << c.what << ": " << checked.error().toStdString();

    // After every attempt, precious is unchanged and no "new" folder appeared outside.
    EXPECT_TRUE(tree.victimWhole()) << c.what;
    EXPECT_FALSE(QFileInfo::exists(tree.outside + QStringLiteral("/victim/new"))) << c.what;
}

// Five link cases times two lookup modes gives ten test instances.
INSTANTIATE_TEST_SUITE_P(
    EveryPosition, DirLinks,
    ::testing::Combine(::testing::Values(LinkCase{"a link at the top, absolute", "g", "OUT/victim", "g"},
                                         LinkCase{"a link at the top, relative", "g", "../outside/victim", "g"},
                                         LinkCase{"a link in the middle", "a/g", "../../outside", "a/g/victim"},
                                         LinkCase{"a link to a parent of the tree", "a/b/up", "../../..", "a/b/up/outside/victim"},
                                         LinkCase{"a magic link", "a/proc", "/proc/self/cwd", "a/proc/victim"}),
                       ::testing::Bool()));

TEST(Dir, RemovingALinkRemovesTheLinkOnly)
{
    Tree tree;
    tree.link(tree.outside + QStringLiteral("/victim"), QStringLiteral("a/store"));
    auto root = Dir::open(tree.root);
    ASSERT_TRUE(root.ok());
    // Removing the name of a link takes away the link itself; the folder it points to keeps its
    // content.
    ASSERT_TRUE(root.value().remove(QStringLiteral("a/store")).ok());
    EXPECT_FALSE(QFileInfo(tree.root + QStringLiteral("/a/store")).isSymLink());
    EXPECT_TRUE(tree.victimWhole());
}

TEST(Dir, NamesThatLeaveTheFolderAreRefused)
{
    Tree tree;
    auto root = Dir::open(tree.root + QStringLiteral("/a"));
    ASSERT_TRUE(root.ok());
    // Each name is refused with BadPlace, even "b//file" and "./b", which would stay inside: only
    // plain names that go downward are accepted.
    for (const char* name : {"..", "../../outside/victim", "b/../../..", "/etc", "b//file", "./b"}) {
        EXPECT_EQ(root.value().openDir(QString::fromUtf8(name)).errorCode(), Error::Code::BadPlace) << name;
        EXPECT_EQ(root.value().remove(QString::fromUtf8(name)).errorCode(), Error::Code::BadPlace) << name;
    }
    EXPECT_TRUE(tree.victimWhole());
    EXPECT_EQ(TestFiles::read(tree.root + QStringLiteral("/a/b/file")), QByteArray("inside"));
}

TEST(Dir, WorksBelowItself)
{
    Tree tree;
    auto root = Dir::open(tree.root);
    ASSERT_TRUE(root.ok());
    const Dir& dir = root.value();
    // makeDir makes one level: an existing folder is fine, a file in the way gives InTheWay, and a
    // missing parent gives NotFound, whereas makeDirs makes every missing level.
    ASSERT_TRUE(dir.makeDir(QStringLiteral("a/b/c")).ok());
    EXPECT_TRUE(dir.makeDir(QStringLiteral("a/b/c")).ok()) << "a folder already there";
    EXPECT_EQ(dir.makeDir(QStringLiteral("a/b/file")).errorCode(), Error::Code::InTheWay);
    EXPECT_EQ(dir.makeDir(QStringLiteral("a/x/y")).errorCode(), Error::Code::NotFound) << "one level only";
    ASSERT_TRUE(dir.makeDirs(QStringLiteral("a/x/y/z")).ok());
    EXPECT_TRUE(QFileInfo(tree.root + QStringLiteral("/a/x/y/z")).isDir());
    EXPECT_EQ(dir.makeDirs(QStringLiteral("a/b/file/deeper")).errorCode(), Error::Code::InTheWay);
    auto made = dir.openDir(QStringLiteral("a/x/y/z"));
    ASSERT_TRUE(made.ok());
    // Each valueOr default is the opposite of the expected answer, so a failed isEmpty also fails
    // the check.
    EXPECT_EQ(made.value().isEmpty().valueOr(false), true);
    auto holding = dir.openDir(QStringLiteral("a/b"));
    ASSERT_TRUE(holding.ok());
    EXPECT_EQ(holding.value().isEmpty().valueOr(true), false);
    EXPECT_EQ(dir.stat(QStringLiteral("a/missing")).errorCode(), Error::Code::NotFound);
    auto fd = dir.openFile(QStringLiteral("a/b/file"), O_RDONLY);
    ASSERT_TRUE(fd.ok());
    char buffer[16] = {};
    // Six bytes is the length of "inside".
    EXPECT_EQ(::read(fd.value(), buffer, sizeof buffer), 6);
    ::close(fd.value());
    EXPECT_TRUE(dir.remove(QStringLiteral("a/missing/deeper")).ok()) << "nothing there is nothing to remove";
    // Removing "a" takes away the whole non-empty subtree below it.
    ASSERT_TRUE(dir.remove(QStringLiteral("a")).ok());
    EXPECT_FALSE(QFileInfo::exists(tree.root + QStringLiteral("/a")));
}

// A link at the place itself may be what is handled there (hidden as a
// link); a link on the way never is.
TEST(Dir, CheckNoLinksKeepsALinkAtThePlaceOnlyWhenAsked)
{
    Tree tree;
    tree.link(tree.outside + QStringLiteral("/victim"), QStringLiteral("a/b/item"));
    const QString item = tree.root + QStringLiteral("/a/b/item");
    // By default a link at the place itself is refused, and the detail names its target; a place
    // not yet there passes, and a place outside root is refused.
    EXPECT_TRUE(Contained::checkNoLinks(tree.root, item, Contained::AtPath::LinkKept).ok());
    const auto refused = Contained::checkNoLinks(tree.root, item);
    EXPECT_EQ(refused.errorCode(), Error::Code::BadPlace);
    EXPECT_EQ(refused.failure().path, item);
    EXPECT_TRUE(refused.failure().detail.contains(tree.outside + QStringLiteral("/victim"))) << refused.error().toStdString();
    EXPECT_TRUE(Contained::checkNoLinks(tree.root, tree.root + QStringLiteral("/a/missing/item")).ok())
        << "nothing there yet is fine";
    EXPECT_EQ(Contained::checkNoLinks(tree.root, tree.outside + QStringLiteral("/victim")).errorCode(),
              Error::Code::BadPlace);
}

TEST(Dir, RelativeBelowAcceptsOnlyPlacesStrictlyInside)
{
    // A trailing slash on the base is accepted; the base itself, a sibling sharing its prefix
    // ("drive2"), a path containing "..", and a relative path all give no result.
    EXPECT_EQ(Contained::relativeBelow(QStringLiteral("/m/drive"), QStringLiteral("/m/drive/x/y")), QStringLiteral("x/y"));
    EXPECT_EQ(Contained::relativeBelow(QStringLiteral("/m/drive/"), QStringLiteral("/m/drive/x")), QStringLiteral("x"));
    for (const char* path : {"/m/drive", "/m/drive2/x", "/m/x", "/m/drive/../x", "relative/x"})
        EXPECT_FALSE(Contained::relativeBelow(QStringLiteral("/m/drive"), QString::fromUtf8(path))) << path;
}
