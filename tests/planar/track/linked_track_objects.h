// Three linked, enabled track objects: A (0,0)-(300,0); B a half circle of
// radius 100 round (300,100) to (300,200); C (300,200)-(0,200).
#pragma once

#include <gtest/gtest.h>

#include "planar/track/track_object.h"

struct LinkedTrackObjects {
    static TrackPosition At(double x, double y) { return {x, y, 0.0, 0}; }
    // The checks are EXPECT because ASSERT returns a value, which a constructor can't do; a failed
    // step is reported and the later ones still run.
    LinkedTrackObjects() {
        EXPECT_EQ(a->AppendLine(At(0, 0), At(300, 0)), 0);
        EXPECT_EQ(b->StartFromTrack(a, 0, 0, false), 0);
        EXPECT_EQ(b->AppendCircle(At(300, 0), At(300, 200), At(300, 100), false), 0);
        EXPECT_EQ(c->StartFromTrack(b, 0, 0, false), 0);
        EXPECT_EQ(c->AppendLine(At(300, 200), At(0, 200)), 0);
        // Enabling comes after both links are made; the streamed id tells which of the three
        // failed.
        for (const auto& t : {a, b, c}) EXPECT_EQ(t->Enable(1e-4), 0) << t->TrackId();
    }
    RtSharedPtr<TrackObject> a = MakeTrackObject(1), b = MakeTrackObject(2), c = MakeTrackObject(3);
};
