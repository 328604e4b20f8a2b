#pragma once
// The machine's video capture devices: what each one is and can do, and which of them some
// process is streaming from right now. The identifiers of the two answers match.
#include <QSet>
#include <QString>

#include <vector>

enum class CameraKind { builtInWideAngle, external, continuity, deskView, other };

struct CameraFormat {
    int width = 0;
    int height = 0;
    // The highest frame rate of each supported frame-rate range, in frames per second.
    std::vector<double> maxFrameRates;
};

struct CameraDescription {
    QString uniqueID;
    QString name;
    QString manufacturer;
    QString modelID;
    CameraKind kind = CameraKind::other;
    std::vector<CameraFormat> formats;
};

class CameraSource {
public:
    virtual ~CameraSource() = default;
    // Every camera, in a stable order; empty when there is none or nothing can be read.
    virtual std::vector<CameraDescription> cameras() = 0;
    // The identifiers of the cameras that another process is streaming from.
    virtual QSet<QString> streamingCameraIDs() = 0;
};
