// Drawing of the board, wall, darts and sensor effects for the simulated cameras.
#include "sim/board_renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "sim/board_model.h"

namespace board_renderer {

namespace {

// Board texture resolution, pixels per mm; finer than any supersampled view of the board.
constexpr double kTextureScale = 4.0;
// Fixed-point bits for sub-pixel drawing.
constexpr int kShift = 4;
// Wall texture resolution, pixels per mm.
constexpr double kWallScale = 2.0;

// Colours as a camera sees a real board under room light (BGR).
const cv::Scalar kBlack(32, 33, 36);
const cv::Scalar kCream(196, 222, 234);
const cv::Scalar kRed(48, 42, 178);
const cv::Scalar kGreen(62, 132, 42);
const cv::Scalar kWire(188, 190, 192);
const cv::Scalar kNumberRing(30, 30, 32);
const cv::Scalar kNumberInk(232, 234, 236);
const cv::Scalar kSurround(44, 46, 50);
const cv::Scalar kBrick(196, 200, 204);
const cv::Scalar kMortar(150, 156, 160);

struct NumberFont {
  int face;          // Hershey font face
  double thickness;  // stroke width as a fraction of the number height
};

NumberFont numberFont(const std::string& style) {
  if (style == "plain") return {cv::FONT_HERSHEY_SIMPLEX, 0.12};
  if (style == "bold") return {cv::FONT_HERSHEY_DUPLEX, 0.2};
  if (style == "serif") return {cv::FONT_HERSHEY_TRIPLEX, 0.1};
  throw std::invalid_argument("unknown number style: " + style);
}

// Board texture geometry: board mm -> texture pixel (upright board, 20 at the top).
struct TextureFrame {
  int size;
  double centre;
  cv::Point toPixel(const cv::Point2d& mm) const {
    return {cvRound((centre + mm.x * kTextureScale) * (1 << kShift)),
            cvRound((centre - mm.y * kTextureScale) * (1 << kShift))};
  }
};

void fillAnnularSector(cv::Mat& texture, const TextureFrame& frame, double fromDeg, double toDeg,
                       double innerMm, double outerMm, const cv::Scalar& colour) {
  std::vector<cv::Point> outline;
  for (double a = fromDeg; a <= toDeg + 1e-9; a += 0.25)
    outline.push_back(frame.toPixel(board_model::polarPoint(a, outerMm)));
  for (double a = toDeg; a >= fromDeg - 1e-9; a -= 0.25)
    outline.push_back(frame.toPixel(board_model::polarPoint(a, innerMm)));
  std::vector<std::vector<cv::Point>> polygons = {outline};
  cv::fillPoly(texture, polygons, colour, cv::LINE_AA, kShift);
}

void fillDisc(cv::Mat& texture, const TextureFrame& frame, double radiusMm,
              const cv::Scalar& colour) {
  cv::circle(texture, frame.toPixel({0, 0}), cvRound(radiusMm * kTextureScale * (1 << kShift)),
             colour, cv::FILLED, cv::LINE_AA, kShift);
}

void drawSegments(cv::Mat& texture, const TextureFrame& frame) {
  using namespace board_model;
  for (int i = 0; i < 20; ++i) {
    double from = -kSegmentDegrees / 2 + i * kSegmentDegrees;
    double to = from + kSegmentDegrees;
    bool dark = i % 2 == 0;  // segment 20 is black
    cv::Scalar single = dark ? kBlack : kCream;
    cv::Scalar ring = dark ? kRed : kGreen;
    fillAnnularSector(texture, frame, from, to, kOuterBullRadius, kInnerTrebleRadius, single);
    fillAnnularSector(texture, frame, from, to, kInnerTrebleRadius, kOuterTrebleRadius, ring);
    fillAnnularSector(texture, frame, from, to, kOuterTrebleRadius, kInnerDoubleRadius, single);
    fillAnnularSector(texture, frame, from, to, kInnerDoubleRadius, kOuterDoubleRadius, ring);
  }
  fillDisc(texture, frame, kOuterBullRadius, kGreen);
  fillDisc(texture, frame, kBullseyeRadius, kRed);
}

void drawWires(cv::Mat& texture, const TextureFrame& frame) {
  using namespace board_model;
  int thickness = std::max(1, cvRound(0.9 * kTextureScale));
  for (double radius : ringBoundaryRadii())
    cv::circle(texture, frame.toPixel({0, 0}), cvRound(radius * kTextureScale * (1 << kShift)),
               kWire, thickness, cv::LINE_AA, kShift);
  for (int k = 0; k < 20; ++k) {
    double angle = wireAngleDeg(k, 0.0);
    cv::line(texture, frame.toPixel(polarPoint(angle, kOuterBullRadius)),
             frame.toPixel(polarPoint(angle, kOuterDoubleRadius)), kWire, thickness, cv::LINE_AA,
             kShift);
  }
}

// Writes text centred on a board point, upright on the board.
void printCentred(cv::Mat& texture, const TextureFrame& frame, const std::string& text,
                  const cv::Point2d& centreMm, double heightMm, const NumberFont& font) {
  double heightPx = heightMm * kTextureScale;
  int baseline = 0;
  cv::Size unit = cv::getTextSize(text, font.face, 1.0, 1, &baseline);
  double scale = heightPx / unit.height;
  int thickness = std::max(1, cvRound(font.thickness * heightPx));
  cv::Size size = cv::getTextSize(text, font.face, scale, thickness, &baseline);
  cv::Point centre = frame.toPixel(centreMm);
  cv::Point origin(centre.x / (1 << kShift) - size.width / 2,
                   centre.y / (1 << kShift) + size.height / 2);
  cv::putText(texture, text, origin, font.face, scale, kNumberInk, thickness, cv::LINE_AA);
}

void drawNumbers(cv::Mat& texture, const TextureFrame& frame, const RenderOptions& options) {
  using namespace board_model;
  NumberFont font = numberFont(options.numberStyle);
  double radius = 0.5 * (kOuterDoubleRadius + kNumberRingRadius) - 2.0;
  for (int i = 0; i < 20; ++i)
    printCentred(texture, frame, std::to_string(kSegmentOrder[i]),
                 polarPoint(i * kSegmentDegrees, radius), 21.0, font);
  if (options.logo)
    printCentred(texture, frame, "VELTRAX", {0.0, -(kNumberRingRadius - 6.5)}, 6.0,
                 {cv::FONT_HERSHEY_DUPLEX, 0.14});
}

// Upright board with number ring and surround (BGR) and its coverage (alpha channel).
cv::Mat boardTexture(const RenderOptions& options) {
  TextureFrame frame;
  frame.size = static_cast<int>(std::ceil(2 * board_model::kSurroundRadius * kTextureScale)) + 8;
  frame.centre = 0.5 * (frame.size - 1);
  cv::Mat texture(frame.size, frame.size, CV_8UC3, kSurround);
  fillDisc(texture, frame, board_model::kNumberRingRadius, kNumberRing);
  drawSegments(texture, frame);
  drawWires(texture, frame);
  drawNumbers(texture, frame, options);
  cv::Mat alpha = cv::Mat::zeros(frame.size, frame.size, CV_8UC1);
  fillDisc(alpha, frame, board_model::kSurroundRadius, cv::Scalar(255));
  cv::Mat bgra;
  cv::merge(std::vector<cv::Mat>{texture, alpha}, bgra);
  return bgra;
}

// Painted brick wall, one tile that repeats seamlessly (bricks 215 x 65 mm, 10 mm joints).
cv::Mat wallTile(unsigned seed) {
  const double brickW = 225.0, brickH = 75.0, joint = 10.0;
  int cols = 4, rows = 8;
  cv::Mat tile(cvRound(rows * brickH * kWallScale), cvRound(cols * brickW * kWallScale), CV_8UC3,
               kMortar);
  cv::RNG rng(seed * 2654435761u + 17);
  // One shade per brick; bricks cut by the tile edge take their wrapped twin's shade.
  std::vector<double> shades(rows * cols);
  for (double& shade : shades) shade = rng.uniform(-10.0, 10.0);
  for (int r = 0; r < rows; ++r) {
    double offset = (r % 2) * brickW / 2;
    for (int c = -1; c <= cols; ++c) {
      double x0 = (c * brickW + offset + joint / 2) * kWallScale;
      double y0 = (r * brickH + joint / 2) * kWallScale;
      cv::Rect brick(cvRound(x0), cvRound(y0), cvRound((brickW - joint) * kWallScale),
                     cvRound((brickH - joint) * kWallScale));
      double shade = shades[r * cols + (c + cols) % cols];
      cv::rectangle(tile, brick & cv::Rect(0, 0, tile.cols, tile.rows),
                    kBrick + cv::Scalar(shade, shade, shade), cv::FILLED);
    }
  }
  cv::Mat grain(tile.size(), CV_16SC3);
  rng.fill(grain, cv::RNG::NORMAL, 0, 4);
  cv::Mat tile16;
  tile.convertTo(tile16, CV_16SC3);
  tile16 += grain;
  tile16.convertTo(tile, CV_8UC3);
  cv::GaussianBlur(tile, tile, cv::Size(3, 3), 0.8);
  return tile;
}

// Homography from board texture pixels to pixels of a (supersampled) camera picture.
cv::Matx33d boardTextureToPicture(const camera_rig::CameraModel& camera, int textureSize) {
  double c = 0.5 * (textureSize - 1);
  cv::Matx33d textureToBoard(1 / kTextureScale, 0, -c / kTextureScale, 0, -1 / kTextureScale,
                             c / kTextureScale, 0, 0, 1);
  double a = camera.boardRotationDeg * CV_PI / 180.0;
  cv::Matx33d turn(std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1);
  return camera.homography * turn * textureToBoard;
}

cv::Matx33d wallTextureToPicture(const camera_rig::CameraModel& camera) {
  cv::Matx33d textureToWall(1 / kWallScale, 0, -450.0, 0, -1 / kWallScale, 300.0, 0, 0, 1);
  return camera.homography * textureToWall;
}

cv::Mat drawEmptyView(const camera_rig::CameraModel& superCamera, const RenderOptions& options) {
  cv::Size size(superCamera.width, superCamera.height);
  cv::Mat wall;
  cv::warpPerspective(wallTile(options.seed), wall, cv::Mat(wallTextureToPicture(superCamera)),
                      size, cv::INTER_LINEAR, cv::BORDER_WRAP);
  cv::Mat board = boardTexture(options);
  cv::Mat boardView;
  cv::warpPerspective(board, boardView, cv::Mat(boardTextureToPicture(superCamera, board.rows)),
                      size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  std::vector<cv::Mat> channels;
  cv::split(boardView, channels);
  cv::Mat alpha;
  channels[3].convertTo(alpha, CV_32F, 1.0 / 255);
  cv::Mat boardBgr;
  cv::merge(std::vector<cv::Mat>{channels[0], channels[1], channels[2]}, boardBgr);
  cv::Mat view;
  cv::blendLinear(boardBgr, wall, alpha, 1.0f - alpha, view);
  return view;
}

cv::Mat vignetteGain(cv::Size size, double strength) {
  cv::Mat gain(size, CV_32FC3);
  double cx = 0.5 * (size.width - 1), cy = 0.5 * (size.height - 1);
  double maxR2 = cx * cx + cy * cy;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      float g = static_cast<float>(1.0 - strength * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) /
                                             maxR2);
      gain.at<cv::Vec3f>(y, x) = cv::Vec3f(g, g, g);
    }
  return gain;
}

cv::Mat fixedNoise(cv::Size size, double sigma, unsigned seed) {
  cv::Mat noise(size, CV_32FC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, std::max(0.0, sigma));
  return noise;
}

unsigned cameraSeed(const camera_rig::CameraModel& camera, unsigned seed) {
  return seed * 1000003u + static_cast<unsigned>(std::lround(camera.placement.azimuthDeg * 10)) +
         static_cast<unsigned>(std::lround(camera.placement.offAxisDeg * 7919));
}

}  // namespace

std::vector<std::string> numberStyles() { return {"plain", "bold", "serif"}; }

BoardRenderer::BoardRenderer(const camera_rig::CameraModel& camera, const RenderOptions& options)
    : camera_(camera), options_(options) {
  numberFont(options.numberStyle);
  if (options.supersample < 1) throw std::invalid_argument("supersample must be at least 1");
  emptySuper_ = drawEmptyView(camera_rig::scaledCamera(camera, options.supersample), options);
  cv::Size size(camera.width, camera.height);
  gain_ = vignetteGain(size, options.vignette);
  noise_ = fixedNoise(size, options.noiseSigma, cameraSeed(camera, options.seed));
}

cv::Mat BoardRenderer::renderScene(const std::vector<dart_model::Dart>& darts,
                                   const std::vector<dart_model::Piece>& extraPieces) const {
  cv::Mat super = emptySuper_.clone();
  std::vector<dart_model::Piece> pieces = extraPieces;
  for (const dart_model::Dart& dart : darts) {
    std::vector<dart_model::Piece> dartPieces = dart_model::dartPieces(dart);
    pieces.insert(pieces.end(), dartPieces.begin(), dartPieces.end());
  }
  dart_model::drawPieces(super, camera_rig::scaledCamera(camera_, options_.supersample), pieces);
  cv::Mat scene;
  cv::resize(super, scene, cv::Size(camera_.width, camera_.height), 0, 0, cv::INTER_AREA);
  return scene;
}

cv::Mat BoardRenderer::expose(const cv::Mat& scene, const cv::Point2d& shakePx) const {
  // A fresh picture for the moved scene: warping into a header of scene would overwrite it.
  cv::Mat moved;
  if (shakePx.x != 0.0 || shakePx.y != 0.0) {
    cv::Matx23d shift(1, 0, shakePx.x, 0, 1, shakePx.y);
    cv::warpAffine(scene, moved, cv::Mat(shift), scene.size(), cv::INTER_LINEAR,
                   cv::BORDER_REFLECT);
  } else {
    moved = scene;
  }
  cv::Mat light;
  moved.convertTo(light, CV_32FC3);
  light = light.mul(gain_) + noise_;
  cv::Mat picture;
  light.convertTo(picture, CV_8UC3);
  return picture;
}

cv::Mat BoardRenderer::render(const std::vector<dart_model::Dart>& darts) const {
  return expose(renderScene(darts));
}

cv::Mat renderBoard(const camera_rig::CameraModel& camera, const RenderOptions& options,
                    const std::vector<dart_model::Dart>& darts) {
  return BoardRenderer(camera, options).render(darts);
}

}  // namespace board_renderer
