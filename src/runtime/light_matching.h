// Light matching: compares two grey pictures of one camera's view as if both had been taken
// under the same light. More or less light, or a longer exposure, scales what the camera sees by
// a factor that varies smoothly over the picture (a lamp beside the board lights its near side
// most); that gain field is fitted region by region, and darts and hands, compact and unlike a
// scaled board, fall out of the fit.
#pragma once

#include <opencv2/core.hpp>

namespace light_matching {

struct LightParams {
  int gridColumns = 8;            // regions across the picture with a gain of their own
  int gridRows = 6;               // regions down the picture
  double smoothness = 1e-3;       // weight of the gain's bending between regions, relative to
                                  // an average region's data (keeps regions without data sane)
  int sampleStep = 8;             // the fit samples area means of sampleStep x sampleStep px
  int fitRounds = 3;              // fits, each without the samples the previous one missed most
  double minOutlierLevels = 6.0;  // residual always tolerated in a fit, grey levels
  double outlierMads = 3.0;       // residual tolerated, in robust standard deviations (1.48 MAD)
  double saturatedLevel = 250.0;  // grey level from which a pixel may be clipped by the sensor
};

// current = gain(x, y) * reference. The gain is given at the corners of the regions (a grid of
// (gridRows + 1) x (gridColumns + 1) nodes spanning the picture) and interpolated bilinearly.
// No offset: light scales a picture, and an offset could pass off a large object in front of a
// dark board as a change of light.
struct LightField {
  cv::Mat nodeGains;    // CV_64FC1, one gain per node; empty when not fitted
  bool fitted = false;  // false: too few usable samples, the pictures are compared as they are
};

// A reference picture made ready once for every fit against it: a camera's reference stays
// while darts come and go.
struct PreparedReference {
  cv::Mat picture;  // 8-bit grey, shared with the caller's
  cv::Mat means;    // its area means, one per sample of the fit, CV_8UC1; empty when the
                    // picture is not 8-bit grey
};

PreparedReference prepared(const cv::Mat& reference, const LightParams& params);

// The light change that turns the reference into `current` (8-bit grey, same size).
LightField fitLight(const PreparedReference& reference, const cv::Mat& current,
                    const LightParams& params);
LightField fitLight(const cv::Mat& reference, const cv::Mat& current, const LightParams& params);

// Grey-level difference of `current` against `reference` relit to `current`'s light (clipped
// at 255 like a sensor); an unfitted light compares them as they are. Where either picture is
// clipped bright, its true level is unknown above the clip, so only a current darker than the
// relit reference counts there (darts and hands do not clip; a brighter light does).
cv::Mat matchedDifference(const PreparedReference& reference, const cv::Mat& current,
                          const LightParams& params);
cv::Mat matchedDifference(const cv::Mat& reference, const cv::Mat& current,
                          const LightParams& params);

}  // namespace light_matching
