/*
 * Checks how SystemInfo::gatherFrom turns the raw readings of a HardwareSource into a description,
 * and how LinuxHardwareSource obtains those readings. Recorded directory trees (laptop, bare, vm)
 * go through the Linux source, while FakeHardware feeds in single chosen values to reach
 * fallbacks, trimming and sorting. Other tests fill a SystemInfo by hand or call static helpers
 * with tables of cases. Each test builds its own source, so they share no state and may run in any
 * order. The ones that read the real machine can only check bounds.
 */
#include "hardware/SystemInfo.h"
#include "platform/linux/LinuxHardwareSource.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A source that gives only what a test sets; everything else is absent or empty.
class FakeHardware : public HardwareSource {
public:
    std::optional<QString> model, arch;
    QHash<QString, QByteArray> properties;
    // Left empty, this makes gatherFrom fall back to processors; once set, it takes precedence.
    std::optional<int> logical;
    int processors = 6;
    // No version to begin with; a test sets os.version to see it joined to the name.
    OsVersion os{QStringLiteral("Linux"), {}, QStringLiteral("Linux")};
    std::optional<Capacity> root;
    QList<Volume> volumes;
    QStringList usb, optical, audio;
    QList<InterfaceAddress> addresses;

    std::optional<QString> modelIdentifier() const override { return model; }
    std::optional<QString> machineArchitecture() const override { return arch; }
    std::optional<QByteArray> platformProperty(const QString& key) const override {
        // QHash::value gives an empty array for an unknown key, so this test keeps "absent"
        // distinct from "present but empty".
        if (!properties.contains(key)) return std::nullopt;
        return properties.value(key);
    }
    std::optional<QString> cpuBrand() const override { return std::nullopt; }
    std::optional<int> logicalCpuCount() const override { return logical; }
    std::optional<int> physicalCoreCount() const override { return std::nullopt; }
    std::optional<std::uint64_t> nominalCpuFrequencyHz() const override { return std::nullopt; }
    // 8 × 2^30 bytes, which is 8 GB in the units SystemInfo uses.
    std::uint64_t physicalMemoryBytes() const override { return 8ULL << 30; }
    int processorCount() const override { return processors; }
    OsVersion osVersion() const override { return os; }
    std::optional<QString> osBuildNumber() const override { return std::nullopt; }
    std::optional<QString> computerName() const override { return std::nullopt; }
    std::optional<QString> kernelRelease() const override { return std::nullopt; }
    std::optional<Capacity> rootVolumeCapacity() const override { return root; }
    QList<Volume> mountedVolumes() const override { return volumes; }
    QStringList gpuNames() const override { return {}; }
    QStringList audioDeviceNames() const override { return audio; }
    QStringList opticalDriveNames() const override { return optical; }
    QStringList usbDeviceNames() const override { return usb; }
    QList<InterfaceAddress> interfaceAddresses() const override { return addresses; }
};

}  // namespace

TEST(SystemInfo, GathersTheLaptopFixture) {
    const LinuxHardwareSource source(TestSupport::fixture(QStringLiteral("hardware/laptop")));
    const SystemInfo info = SystemInfo::gatherFrom(source);
    EXPECT_EQ(info.modelIdentifier, QStringLiteral("20XW004GUS"));
    EXPECT_EQ(info.machine, QStringLiteral("x86_64"));
    EXPECT_EQ(info.boardID, QStringLiteral("LNVNB161216"));
    EXPECT_FALSE(info.platformUUID.has_value());  // root-only on Linux
    EXPECT_FALSE(info.serialNumber.has_value());
    // The tree yields no product name, so the marketing name falls back to the model identifier.
    EXPECT_EQ(info.marketingName, info.modelIdentifier);
    EXPECT_EQ(info.modelNumber,
              QStringLiteral("LENOVO_MT_20XW_BU_Think_FM_ThinkPad X1 Carbon Gen 9"));
    EXPECT_EQ(info.cpuBrand, QStringLiteral("11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"));
    EXPECT_EQ(info.cpuCores, 4);
    EXPECT_EQ(info.cpuPhysicalCores, 2);
    ASSERT_TRUE(info.cpuFrequencyGHz.has_value());
    // The 2,800,000,000 Hz that the source reports for this tree, divided by 10^9.
    EXPECT_DOUBLE_EQ(*info.cpuFrequencyGHz, 2.8);
    // The tree states memory in KiB; dividing bytes by 2^30 gives about 15.55, so GB here means
    // the binary unit.
    EXPECT_DOUBLE_EQ(info.memoryGB, 16303848.0 * 1024 / 1073741824.0);
    EXPECT_EQ(info.osVersion, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(info.osMarketingVersion, QStringLiteral("Debian GNU/Linux 12.11"));  // debian_version
    EXPECT_FALSE(info.osBuildNumber.has_value());
    EXPECT_EQ(info.osComputerName, QStringLiteral("Ada's Laptop"));
    EXPECT_EQ(info.osKernelVersion, QStringLiteral("6.1.0-18-amd64"));
    // Only presence is checked here; exact storage figures are tested with FakeHardware further
    // down.
    EXPECT_TRUE(info.storageTotalGB.has_value());

    // Only volumes on local block devices: no proc, NFS, FUSE, squashfs or bind-mounted file.
    ASSERT_EQ(info.volumes.size(), 3);
    // The ASSERT above stops the test before these indexes could run past the end of the list.
    EXPECT_EQ(info.volumes[0].name, QStringLiteral("/"));
    EXPECT_EQ(info.volumes[1].name, QStringLiteral("EFI SYSTEM"));  // its label
    EXPECT_EQ(info.volumes[2].name, QStringLiteral("USB STICK"));   // the escaped mount point
    EXPECT_TRUE(info.volumes[1].totalGB.has_value());

    // Three levels of naming: a full device name, a known vendor with the bare PCI ids in
    // brackets, and a display that has only a plain name.
    EXPECT_EQ(info.gpus,
              (QStringList{QStringLiteral("Intel Corporation TigerLake-LP GT2 [Iris Xe Graphics]"),
                           QStringLiteral("NVIDIA Corporation [10de:1f99]"),
                           QStringLiteral("simple-framebuffer")}));
    EXPECT_EQ(info.audioDevices, (QStringList{QStringLiteral("HDA Intel PCH"),
                                              QStringLiteral("ThinkPad USB-C Dock Audio")}));
    // "USB Device" stands for a device without a name of its own; the list is sorted.
    EXPECT_EQ(info.peripherals,
              (QStringList{QStringLiteral("Integrated Camera"), QStringLiteral("USB Device"),
                           QStringLiteral("USB Receiver")}));
    EXPECT_EQ(info.opticalDrives, QStringList{QStringLiteral("HL-DT-ST DVDRAM GP65NB60")});
}

TEST(SystemInfo, BareTreeFallsBackAndNeverFails) {
    const LinuxHardwareSource source(TestSupport::fixture(QStringLiteral("hardware/bare")));
    const SystemInfo info = SystemInfo::gatherFrom(source);
    // The optionals are tested for presence, so this fails as soon as one of the four holds a
    // value, even an empty string.
    EXPECT_FALSE(info.modelIdentifier || info.machine || info.marketingName || info.cpuBrand);
    EXPECT_GE(info.cpuCores, 1);  // the process's processor count
    EXPECT_TRUE(info.volumes.isEmpty());
    EXPECT_TRUE(info.gpus.isEmpty() && info.audioDevices.isEmpty() && info.peripherals.isEmpty());
    EXPECT_EQ(info.osMarketingVersion, QStringLiteral("Linux"));  // no version, none invented
    // The last resort of displayName, reached when marketing name, model and machine are all
    // absent.
    EXPECT_EQ(info.displayName(), QStringLiteral("This computer"));
}

TEST(SystemInfo, FieldFallbacksAndDataTrimming) {
    FakeHardware hw;
    hw.model = QStringLiteral("Mac15,8");
    // The explicit length keeps the embedded NUL bytes, at which a plain literal would end.
    // Trimming NULs and white space from both ends leaves nothing, and that must count as absent
    // and not as an empty text.
    hw.properties.insert(QStringLiteral("board-id"), QByteArray("\0\0  \n\0", 6));
    // Nine bytes that trim down to "MK1E3"; only the ends are stripped.
    hw.properties.insert(QStringLiteral("model-number"), QByteArray("\0 MK1E3 \0", 9));
    // Neither 0xFF nor 0xFE can occur in UTF-8, so the whole value is dropped instead of being
    // shown with replacement characters.
    hw.properties.insert(QStringLiteral("target-type"), QByteArray("\xff\xfe"));
    // With logical still unset, this becomes the core count.
    hw.processors = 12;
    hw.os.version = QStringLiteral("14.2");
    SystemInfo info = SystemInfo::gatherFrom(hw);
    EXPECT_EQ(info.marketingName, QStringLiteral("Mac15,8"));
    EXPECT_FALSE(info.boardID.has_value());
    EXPECT_EQ(info.modelNumber, QStringLiteral("MK1E3"));
    EXPECT_FALSE(info.targetType.has_value());  // not UTF-8
    EXPECT_EQ(info.cpuCores, 12);
    EXPECT_EQ(info.osMarketingVersion, QStringLiteral("Linux 14.2"));

    // The logical count now wins over the 12 processors set above, which stay in place.
    hw.logical = 8;
    // Length 7 includes one trailing NUL, which must be trimmed. A product name replaces the model
    // identifier as marketing name.
    hw.properties.insert(QStringLiteral("product-name"), QByteArray("Studio\0", 7));
    info = SystemInfo::gatherFrom(hw);
    EXPECT_EQ(info.cpuCores, 8);
    EXPECT_EQ(info.marketingName, QStringLiteral("Studio"));
}

TEST(SystemInfo, DeviceNamesAreUniqueSortedByCharacterCode) {
    FakeHardware hw;
    // The repeated "b" collapses into one, and the empty name becomes "USB Device". Sorting by
    // character code puts capitals first: K is 75, U is 85 and b is 98.
    hw.usb = {QStringLiteral("b"), QStringLiteral("Keyboard"), QStringLiteral("b"), QString()};
    hw.audio = {QStringLiteral("Speakers"), QString(), QStringLiteral("Mic")};
    const SystemInfo info = SystemInfo::gatherFrom(hw);
    EXPECT_EQ(info.peripherals, (QStringList{QStringLiteral("Keyboard"),
                                             QStringLiteral("USB Device"), QStringLiteral("b")}));
    // Unlike USB devices, an audio device without a name keeps its empty text, which sorts first.
    EXPECT_EQ(info.audioDevices,
              (QStringList{QString(), QStringLiteral("Mic"), QStringLiteral("Speakers")}));
}

// Used space is its own figure: with a reserve for root, it is not total − free.
TEST(SystemInfo, CarriesUsedSpaceBesideTotalAndFree) {
    FakeHardware hw;
    // Total, free and used, in that order. Total minus free would be 256 − 76 = 180, so the
    // expected 20 shows that the used figure is carried over and not computed. root feeds the
    // storage fields, volumes the list.
    hw.root = HardwareSource::Capacity{256ULL << 30, 76ULL << 30, 20ULL << 30};
    hw.volumes = {{std::nullopt, QStringLiteral("/"), 256LL << 30, 76LL << 30, 20LL << 30},
                  {std::nullopt, QStringLiteral("/boot"), 1LL << 30, 1LL << 29, std::nullopt}};
    const SystemInfo info = SystemInfo::gatherFrom(hw);
    EXPECT_EQ(info.storageTotalGB, 256.0);
    EXPECT_EQ(info.storageFreeGB, 76.0);
    EXPECT_EQ(info.storageUsedGB, 20.0);
    ASSERT_EQ(info.volumes.size(), 2);
    EXPECT_EQ(info.volumes[0].totalGB, 256.0);
    EXPECT_EQ(info.volumes[0].usedGB, 20.0);
    // An unknown used figure stays absent; it is not filled in as 1 − 0.5 = 0.5.
    EXPECT_FALSE(info.volumes[1].usedGB.has_value());
}

TEST(SystemInfo, VolumesKeepOrderNameFallbackAndNegativeCapacity) {
    FakeHardware hw;
    // The first volume has no label, so the last part of its mount path names it, and its free
    // space of -1 means unknown. The second has a label and no total. They are deliberately not in
    // alphabetical order, to show that the source's order is kept.
    hw.volumes = {{std::nullopt, QStringLiteral("/media/ada/USB STICK"), 2LL << 30, -1},
                  {QStringLiteral("Data"), QStringLiteral("/data"), std::nullopt, 1LL << 30}};
    const SystemInfo a = SystemInfo::gatherFrom(hw), b = SystemInfo::gatherFrom(hw);
    ASSERT_EQ(a.volumes.size(), 2);
    EXPECT_EQ(a.volumes[0].name, QStringLiteral("USB STICK"));
    EXPECT_EQ(a.volumes[0].totalGB, 2.0);
    // A negative capacity becomes an absent one, not a negative number of GB.
    EXPECT_FALSE(a.volumes[0].freeGB.has_value());
    EXPECT_EQ(a.volumes[1].name, QStringLiteral("Data"));
    EXPECT_FALSE(a.volumes[1].totalGB.has_value());
    EXPECT_NE(a.volumes[0].id, b.volumes[0].id);  // a new identity per gathering
    // Equality includes the identity, so equal data from two gatherings still compares unequal.
    EXPECT_NE(a.volumes[0], b.volumes[0]);
    // A copy keeps its identity and therefore equals its origin.
    VolumeInfo same = a.volumes[0];
    EXPECT_EQ(same, a.volumes[0]);
}

TEST(SystemInfo, NetworkInterfaces) {
    using A = HardwareSource::InterfaceAddress;
    // Covers loopback addresses, a repeated address, several addresses on one interface and names
    // out of order.
    const auto list = SystemInfo::interfaceList({
        A{QStringLiteral("lo"), QStringLiteral("127.0.0.1")},
        A{QStringLiteral("lo"), QStringLiteral("::1")},
        A{QStringLiteral("lo"), QStringLiteral("fe80::1%lo")},
        A{QStringLiteral("en2"), QStringLiteral("10.0.0.2")},
        A{QStringLiteral("en10"), QStringLiteral("10.0.0.10")},
        A{QStringLiteral("en0"), QStringLiteral("192.168.1.5")},
        A{QStringLiteral("en0"), QStringLiteral("192.168.1.5")},
        A{QStringLiteral("en0"), QStringLiteral("2001:db8::5")},
        A{QStringLiteral("bridge0"), QStringLiteral("10.1.0.1")},
        A{QStringLiteral("dummy"), QStringLiteral("127.0.0.1")},
        A{QStringLiteral("utun0"), QStringLiteral("fd00::1")},
        A{QStringLiteral("en1"), QStringLiteral("10.0.0.1")},
    });
    QStringList names;
    for (const auto& i : list) names << i.name;
    // Names sort as text, so en10 comes before en2. dummy disappears because its one address is
    // loopback. lo stays, since the filter goes by address and not by interface name, and its
    // link-local address remains.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("bridge0"), QStringLiteral("en0"), QStringLiteral("en1"),
                           QStringLiteral("en10"), QStringLiteral("en2"), QStringLiteral("lo"),
                           QStringLiteral("utun0")}));
    EXPECT_EQ(list[1].addresses,
              (QStringList{QStringLiteral("192.168.1.5"), QStringLiteral("2001:db8::5")}));
    EXPECT_EQ(list[5].addresses, QStringList{QStringLiteral("fe80::1%lo")});
}

TEST(SystemInfo, RealMachineGathersSomething) {
    const SystemInfo info = SystemInfo::gatherFrom(LinuxHardwareSource());
    // Bounds only, as the values differ from one computer to the next.
    EXPECT_GE(info.cpuCores, 1);
    EXPECT_GT(info.memoryGB, 0.0);
    EXPECT_FALSE(info.osMarketingVersion.isEmpty());
}

TEST(SystemInfo, DisplayNameRules) {
    struct Case {
        std::optional<QString> marketing, model, machine;
        QString expected;
    };
    // A marketing name that differs from the model identifier is used as it is. If it merely
    // repeats the identifier, or is absent, the model table is asked: Mac15,8 gets a name there,
    // while Mac13,1 and 20XW004GUS come back unchanged. Without a model, the machine architecture
    // is used, and then the fixed text.
    const Case cases[] = {
        {QStringLiteral("MacBook Pro (14-inch, 2023)"),
         QStringLiteral("Mac15,8"),
         {},
         QStringLiteral("MacBook Pro (14-inch, 2023)")},
        {QStringLiteral("Mac15,8"),
         QStringLiteral("Mac15,8"),
         {},
         QStringLiteral("MacBook Pro (16\", 2023)")},
        {QStringLiteral("Mac13,1"), QStringLiteral("Mac13,1"), {}, QStringLiteral("Mac13,1")},
        {{}, QStringLiteral("Mac16,8"), {}, QStringLiteral("MacBook Air (13\", 2024)")},
        {{}, QStringLiteral("20XW004GUS"), {}, QStringLiteral("20XW004GUS")},
        {{}, {}, QStringLiteral("x86_64"), QStringLiteral("x86_64")},
        {{}, {}, {}, QStringLiteral("This computer")},
    };
    for (const Case& c : cases) {
        SystemInfo info;
        info.marketingName = c.marketing;
        info.modelIdentifier = c.model;
        info.machine = c.machine;
        EXPECT_EQ(info.displayName(), c.expected) << c.expected.toStdString();
    }
    // Pins the size of the model table, so adding or removing a model means updating this number.
    EXPECT_EQ(SystemInfo::modelNames().size(), 23);
}

TEST(SystemInfo, OsSummary) {
    SystemInfo info;
    info.osMarketingVersion = QStringLiteral("Debian GNU/Linux 12.5");
    EXPECT_EQ(info.osSummary(), QStringLiteral("Debian GNU/Linux 12.5"));
    // The build is an optional suffix; without it the summary above is the version alone, with no
    // separator left over.
    info.osBuildNumber = QStringLiteral("23C71");
    EXPECT_EQ(info.osSummary(), QStringLiteral("Debian GNU/Linux 12.5 \u00B7 Build 23C71"));
}

TEST(SystemInfo, VersionAsTheSystemStatesIt) {
    // The point release is taken only if it is the version ID followed by a dot and a plain
    // number, after the line end is trimmed. So "12" with "12.11" gives "12.11", but "1" with
    // "12.4" stays "1", because sharing the first digit is not enough. An empty ID stays empty.
    struct Case {
        const char* versionId;
        QByteArray pointRelease;
        const char* expected;
    } cases[] = {
        {"12", "12.11\n", "12.11"},
        {"12", "", "12"},
        {"13", "trixie/sid\n", "13"},          // testing names its code name
        {"22.04", "bookworm/sid\n", "22.04"},  // a derived system
        {"12", "13.1\n", "12"},                // another release's file refines nothing
        {"12", "12.11 beta\n", "12"},
        {"1", "12.4", "1"},
        {"", "12.11", ""},
        {"39", "", "39"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            LinuxHardwareSource::refinedVersion(QString::fromLatin1(c.versionId), c.pointRelease),
            QString::fromLatin1(c.expected))
            << c.versionId << " " << c.pointRelease.toStdString();
}

TEST(SystemInfo, BlockingFileSystemsAreRecognised) {
    // Network and FUSE file systems depend on a server or a user process, so asking for their size
    // can hang. Both bare type names and the form with a subtype, such as fuse.sshfs, must be
    // caught.
    for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "fuseblk", "fuse", "9p"})
        EXPECT_TRUE(LinuxHardwareSource::mayBlock(QString::fromLatin1(t))) << t;
    // These are served by the kernel itself. tmpfs is among them: this question is about blocking,
    // not about being a disk.
    for (const char* t : {"ext4", "btrfs", "xfs", "vfat", "tmpfs"})
        EXPECT_FALSE(LinuxHardwareSource::mayBlock(QString::fromLatin1(t))) << t;
}

TEST(SystemInfo, AFileSystemIsOneVolumeUnderItsShortestMountOfItsOwnRoot) {
    // The root device is also bound at /run/netns (a folder) and mounted whole again at
    // /srv/whole; /dev/vdb shows a folder at /home/ada/projects before its root at /data;
    // /dev/vdc is mounted only through two btrfs subvolumes.
    const LinuxHardwareSource source(TestSupport::fixture(QStringLiteral("hardware/vm")));
    QStringList paths;
    for (const HardwareSource::Volume& v : source.mountedVolumes()) paths << v.mountPath;
    // One path for each device. / is preferred to the longer /srv/whole, which shows the same
    // root. /data is preferred to /home/ada/projects, which shows only a folder. /dev/vdc has no
    // mount of its own root, yet still counts once, under /home.
    EXPECT_EQ(paths.join(QLatin1Char(' ')).toStdString(), "/ /data /home");
}

TEST(SystemInfo, ClockFromCpufreqOrElseFromCpuinfo) {
    // An absent clock is an expected result of its own: the bare tree must yield nullopt, not
    // zero.
    struct Case {
        const char* fixture;
        std::optional<std::uint64_t> hz;
    };
    // The laptop's cpufreq base clock wins over the idle clock that cpuinfo states.
    const Case cases[] = {{"hardware/laptop", 2800000000ULL},
                          {"hardware/vm", 2593906000ULL},
                          {"hardware/bare", std::nullopt}};
    // The vm tree takes the cpuinfo path: 2593.906 MHz becomes 2,593,906,000 Hz, exact to the last
    // digit.
    for (const Case& c : cases) {
        const LinuxHardwareSource source(TestSupport::fixture(QString::fromLatin1(c.fixture)));
        EXPECT_EQ(source.nominalCpuFrequencyHz(), c.hz) << c.fixture;
    }
}
