// Drawing of the board, wall, darts and sensor effects for the simulated cameras.
#include "sim/board_renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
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
const cv::Scalar kFoam(24, 24, 26);
const cv::Scalar kRim(175, 178, 180);
const cv::Scalar kWhiteWall(214, 216, 218);
const cv::Scalar kWood(40, 74, 118);
const cv::Scalar kDarkRoom(30, 30, 32);
// Cabinet boards: inner faces (the top one under its light strip), front edges, outer faces.
const cv::Scalar kCabinetLit(200, 228, 240);
const cv::Scalar kCabinetInner(150, 186, 206);
const cv::Scalar kCabinetEdge(120, 160, 190);
const cv::Scalar kCabinetOuter(40, 60, 86);
// Cabinet box around the board, mm: inner half-width, outer half-width, depth from the wall.
constexpr double kCabinetInnerHalf = 350.0;
constexpr double kCabinetOuterHalf = 368.0;
constexpr double kCabinetDepth = 170.0;

// Colours of the beds and rings (BGR).
struct Palette {
  cv::Scalar black, cream, red, green;
};

Palette paletteColours(const std::string& name) {
  if (name == "room") return {kBlack, kCream, kRed, kGreen};
  // Measured real boards' creams are near neutral and their reds lean to orange, not magenta.
  if (name == "orange") return {kBlack, {220, 229, 234}, {45, 95, 200}, {70, 120, 20}};
  if (name == "deep") return {{22, 18, 17}, {205, 225, 232}, {54, 68, 190}, {40, 125, 8}};
  if (name == "faded") return {{45, 45, 48}, {200, 215, 225}, {100, 90, 195}, {95, 140, 80}};
  throw std::invalid_argument("unknown palette: " + name);
}

void checkName(const std::vector<std::string>& names, const std::string& name,
               const std::string& what) {
  if (std::find(names.begin(), names.end(), name) == names.end())
    throw std::invalid_argument("unknown " + what + ": " + name);
}

struct NumberFont {
  int face;                   // Hershey font face
  double thickness;           // stroke width as a fraction of the number height
  bool wire = false;          // bent wire hanging from a ring wire, standing along its sector
  double heightMm = 21.0;     // number height, mm
};

NumberFont numberFont(const std::string& style) {
  if (style == "plain") return {cv::FONT_HERSHEY_SIMPLEX, 0.12};
  if (style == "bold") return {cv::FONT_HERSHEY_DUPLEX, 0.2};
  if (style == "serif") return {cv::FONT_HERSHEY_TRIPLEX, 0.1};
  if (style == "wire") return {cv::FONT_HERSHEY_SIMPLEX, 0.08, true, 17.0};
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
    outline.push_back(frame.toPixel(dartboard::polarPoint(a, outerMm)));
  for (double a = toDeg; a >= fromDeg - 1e-9; a -= 0.25)
    outline.push_back(frame.toPixel(dartboard::polarPoint(a, innerMm)));
  std::vector<std::vector<cv::Point>> polygons = {outline};
  cv::fillPoly(texture, polygons, colour, cv::LINE_AA, kShift);
}

void fillDisc(cv::Mat& texture, const TextureFrame& frame, double radiusMm,
              const cv::Scalar& colour) {
  cv::circle(texture, frame.toPixel({0, 0}), cvRound(radiusMm * kTextureScale * (1 << kShift)),
             colour, cv::FILLED, cv::LINE_AA, kShift);
}

void drawSegments(cv::Mat& texture, const TextureFrame& frame,
                  const board_model::BoardDimensions& board, const Palette& colours) {
  using board_model::kSegmentDegrees;
  const dartboard::RingRadii& r = board.rings;
  for (int i = 0; i < 20; ++i) {
    double from = -kSegmentDegrees / 2 + i * kSegmentDegrees;
    double to = from + kSegmentDegrees;
    bool dark = i % 2 == 0;  // segment 20 is black
    cv::Scalar single = dark ? colours.black : colours.cream;
    cv::Scalar ring = dark ? colours.red : colours.green;
    fillAnnularSector(texture, frame, from, to, r.outerBull, r.innerTriple, single);
    fillAnnularSector(texture, frame, from, to, r.innerTriple, r.outerTriple, ring);
    fillAnnularSector(texture, frame, from, to, r.outerTriple, r.innerDouble, single);
    fillAnnularSector(texture, frame, from, to, r.innerDouble, r.outerDouble, ring);
  }
  fillDisc(texture, frame, r.outerBull, colours.green);
  fillDisc(texture, frame, r.bullseye, colours.red);
}

void drawWires(cv::Mat& texture, const TextureFrame& frame,
               const board_model::BoardDimensions& board, const cv::Scalar& colour) {
  using namespace board_model;
  int thickness = std::max(1, cvRound(0.9 * kTextureScale));
  for (double radius : ringBoundaryRadii(board))
    cv::circle(texture, frame.toPixel({0, 0}), cvRound(radius * kTextureScale * (1 << kShift)),
               colour, thickness, cv::LINE_AA, kShift);
  for (int k = 0; k < 20; ++k) {
    double angle = dartboard::wireAngleDeg(k, 0.0);
    cv::line(texture, frame.toPixel(dartboard::polarPoint(angle, board.rings.outerBull)),
             frame.toPixel(dartboard::polarPoint(angle, board.rings.outerDouble)), colour,
             thickness, cv::LINE_AA, kShift);
  }
}

// A ring light reflected by the round wires: every wire brighter, most so in two opposite
// lobes where the wires face the light and the camera alike.
void addWireGlare(cv::Mat& texture, const TextureFrame& frame,
                  const board_model::BoardDimensions& board, double glare) {
  cv::Mat wires = cv::Mat::zeros(texture.size(), CV_8UC1);
  drawWires(wires, frame, board, cv::Scalar(255));
  for (int y = 0; y < texture.rows; ++y)
    for (int x = 0; x < texture.cols; ++x) {
      uchar coverage = wires.at<uchar>(y, x);
      if (coverage == 0) continue;
      double angle = std::atan2(x - frame.centre, frame.centre - y);
      double lobe = 0.5 + 0.5 * std::cos(2.0 * (angle - 0.7));
      double w = std::min(1.0, glare * (0.45 + 0.55 * lobe)) * coverage / 255.0;
      cv::Vec3b& pixel = texture.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c)
        pixel[c] = cv::saturate_cast<uchar>(pixel[c] + w * (255 - pixel[c]));
    }
}

// Matte grain of a foam surround: fine shade noise over the whole texture before the board
// is drawn on it.
void addFoamGrain(cv::Mat& texture, unsigned seed) {
  cv::Mat grain(texture.size(), CV_16SC3);
  cv::RNG rng(seed * 40503u + 7);
  rng.fill(grain, cv::RNG::NORMAL, 0, 4);
  cv::Mat texture16;
  texture.convertTo(texture16, CV_16SC3);
  texture16 += grain;
  texture16.convertTo(texture, CV_8UC3);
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

// Writes a wire number centred on a board point, standing along its sector as wire numbers do:
// its foot towards the bull on the board's upper half, turned over on the lower half so that it
// reads from the front.
void printAlongSector(cv::Mat& texture, const TextureFrame& frame, const std::string& text,
                      double sectorDeg, double radiusMm, const NumberFont& font) {
  const double heightPx = font.heightMm * kTextureScale;
  int baseline = 0;
  const cv::Size unit = cv::getTextSize(text, font.face, 1.0, 1, &baseline);
  const double scale = heightPx / unit.height;
  const int thickness = std::max(1, cvRound(font.thickness * heightPx));
  const cv::Size size = cv::getTextSize(text, font.face, scale, thickness, &baseline);
  const int side = cvRound(1.5 * std::max(size.width, size.height)) + 4 * thickness;
  cv::Mat ink = cv::Mat::zeros(side, side, CV_8UC1);
  cv::putText(ink, text, {(side - size.width) / 2, (side + size.height) / 2}, font.face, scale,
              cv::Scalar(255), thickness, cv::LINE_AA);
  const bool lowerHalf = sectorDeg > 90.0 && sectorDeg < 270.0;
  const double turnDeg = lowerHalf ? sectorDeg + 180.0 : sectorDeg;
  const cv::Point2d mm = dartboard::polarPoint(sectorDeg, radiusMm);
  const cv::Rect at(cvRound(frame.centre + mm.x * kTextureScale) - side / 2,
                    cvRound(frame.centre - mm.y * kTextureScale) - side / 2, side, side);
  cv::Mat turned;
  cv::warpAffine(ink, turned, cv::getRotationMatrix2D(cv::Point2f(0.5f * (side - 1), 0.5f * (side - 1)),
                                                      -turnDeg, 1.0),
                 ink.size());
  cv::Mat region = texture(at);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double a = turned.at<uchar>(y, x) / 255.0;
      cv::Vec3b& pixel = region.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c)
        pixel[c] = cv::saturate_cast<uchar>((1.0 - a) * pixel[c] + a * kWire[c]);
    }
}

// Wire numbers hang from a ring wire that touches their outer ends.
void drawWireNumbers(cv::Mat& texture, const TextureFrame& frame,
                     const board_model::BoardDimensions& board, const NumberFont& font) {
  const double radius = 0.5 * (board.rings.outerDouble + board.numberRing) - 2.0;
  cv::circle(texture, frame.toPixel({0, 0}),
             cvRound((radius + 0.5 * font.heightMm - 0.2) * kTextureScale * (1 << kShift)), kWire,
             std::max(1, cvRound(0.9 * kTextureScale)), cv::LINE_AA, kShift);
  for (int i = 0; i < 20; ++i)
    printAlongSector(texture, frame, std::to_string(dartboard::kSegmentNumbers[i]),
                     i * board_model::kSegmentDegrees, radius, font);
}

void drawNumbers(cv::Mat& texture, const TextureFrame& frame,
                 const board_model::BoardDimensions& board, const RenderOptions& options) {
  using namespace board_model;
  NumberFont font = numberFont(options.numberStyle);
  double radius = 0.5 * (board.rings.outerDouble + board.numberRing) - 2.0;
  if (font.wire) {
    drawWireNumbers(texture, frame, board, font);
  } else {
    for (int i = 0; i < 20; ++i)
      printCentred(texture, frame, std::to_string(dartboard::kSegmentNumbers[i]),
                   dartboard::polarPoint(i * kSegmentDegrees, radius), font.heightMm, font);
  }
  if (options.logo)
    printCentred(texture, frame, "VELTRAX", {0.0, -(board.numberRing - 6.5)}, 6.0,
                 {cv::FONT_HERSHEY_DUPLEX, 0.14});
}

// Upright board with number ring and surround (BGR) and its coverage (alpha channel).
cv::Mat boardTexture(const RenderOptions& options) {
  const board_model::BoardDimensions& board = board_model::boardDimensions(options.boardStyle);
  TextureFrame frame;
  frame.size = static_cast<int>(std::ceil(2 * board_model::kSurroundRadius * kTextureScale)) + 8;
  frame.centre = 0.5 * (frame.size - 1);
  cv::Mat texture(frame.size, frame.size, CV_8UC3, options.surround == "foam" ? kFoam : kSurround);
  if (options.surround == "foam") addFoamGrain(texture, options.seed);
  fillDisc(texture, frame, board.numberRing, kNumberRing);
  drawSegments(texture, frame, board, paletteColours(options.palette));
  drawWires(texture, frame, board, kWire);
  if (options.wireGlare > 0) addWireGlare(texture, frame, board, options.wireGlare);
  drawNumbers(texture, frame, board, options);
  bool bare = options.surround == "none";
  if (bare)  // the bare board's metal-edged rim
    cv::circle(texture, frame.toPixel({0, 0}),
               cvRound((board.numberRing - 1.5) * kTextureScale * (1 << kShift)), kRim,
               cvRound(3.0 * kTextureScale), cv::LINE_AA, kShift);
  cv::Mat alpha = cv::Mat::zeros(frame.size, frame.size, CV_8UC1);
  fillDisc(alpha, frame, bare ? board.numberRing : board_model::kSurroundRadius, cv::Scalar(255));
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

// A painted wall: one colour with a faint grain, the same tile size as the brick wall.
cv::Mat plainWallTile(unsigned seed) {
  cv::Mat tile(cvRound(600 * kWallScale), cvRound(900 * kWallScale), CV_8UC3, kWhiteWall);
  cv::Mat grain(tile.size(), CV_16SC3);
  cv::RNG rng(seed * 2654435761u + 29);
  rng.fill(grain, cv::RNG::NORMAL, 0, 2);
  cv::Mat tile16;
  tile.convertTo(tile16, CV_16SC3);
  tile16 += grain;
  tile16.convertTo(tile, CV_8UC3);
  return tile;
}

// Plywood back panel: horizontal grain streaks over a slow change of shade.
cv::Mat woodTile(unsigned seed) {
  cv::Size size(cvRound(900 * kWallScale), cvRound(600 * kWallScale));
  cv::RNG rng(seed * 2654435761u + 43);
  cv::Mat streaks(size.height, 1, CV_32F), patches(4, 6, CV_32F);
  rng.fill(streaks, cv::RNG::NORMAL, 0, 1);
  rng.fill(patches, cv::RNG::NORMAL, 0, 1);
  cv::GaussianBlur(streaks, streaks, cv::Size(1, 0), 0, 1.5);
  cv::Mat shade, field;
  cv::repeat(streaks, 1, size.width, shade);
  cv::resize(patches, field, size, 0, 0, cv::INTER_CUBIC);
  shade = 1.0 + 0.12 * shade + 0.08 * field;
  cv::Mat tile(size, CV_32FC3, kWood);
  cv::Mat shade3;
  cv::merge(std::vector<cv::Mat>{shade, shade, shade}, shade3);
  tile = tile.mul(shade3);
  tile.convertTo(tile, CV_8UC3);
  return tile;
}

cv::Mat backdropTile(const RenderOptions& options) {
  if (options.backdrop == "white") return plainWallTile(options.seed);
  if (options.backdrop == "cabinet") return woodTile(options.seed);
  return wallTile(options.seed);
}

// The cabinet's four side boards as flat pieces, each face only when it faces the camera.
std::vector<dart_model::Piece> cabinetPieces(const camera_rig::CameraModel& camera) {
  const double a = kCabinetInnerHalf, b = kCabinetOuterHalf, d = kCabinetDepth;
  std::vector<dart_model::Piece> pieces;
  auto add = [&](const std::vector<cv::Point3d>& corners, const cv::Point3d& normal,
                 const cv::Scalar& colour) {
    cv::Point3d centre = 0.25 * (corners[0] + corners[1] + corners[2] + corners[3]);
    if (normal.dot(camera.position - centre) > 0) pieces.push_back({corners, colour});
  };
  // Direction from the bull to each side; the top comes first, it carries the light strip.
  const cv::Point2d outward[4] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
  for (int side = 0; side < 4; ++side) {
    cv::Point2d n = outward[side], t(n.y, n.x);
    auto at = [&](double across, double along, double z) {
      cv::Point2d p = n * across + t * along;
      return cv::Point3d(p.x, p.y, z);
    };
    cv::Point3d inward(-n.x, -n.y, 0);
    add({at(a, -b, 0), at(a, b, 0), at(a, b, d), at(a, -b, d)}, inward,
        side == 0 ? kCabinetLit : kCabinetInner);
    add({at(b, -b, 0), at(b, b, 0), at(b, b, d), at(b, -b, d)}, -inward, kCabinetOuter);
    add({at(a, -b, d), at(a, b, d), at(b, b, d), at(b, -b, d)}, {0, 0, 1}, kCabinetEdge);
  }
  return pieces;
}

// Cabinet boards over the view and the dark room around the cabinet.
void drawCabinet(cv::Mat& view, const camera_rig::CameraModel& camera) {
  std::vector<dart_model::Piece> pieces = cabinetPieces(camera);
  dart_model::drawPieces(view, camera, pieces);
  // The box's outline; a camera close in front can have its near corners behind it.
  std::vector<cv::Point3d> box;
  for (double z : {0.0, kCabinetDepth})
    for (cv::Point2d corner :
         {cv::Point2d(-1, -1), cv::Point2d(-1, 1), cv::Point2d(1, 1), cv::Point2d(1, -1)})
      box.emplace_back(corner.x * kCabinetOuterHalf, corner.y * kCabinetOuterHalf, z);
  std::vector<cv::Point> outline;
  for (const cv::Point3d& corner : camera_rig::clipToFront(camera, box)) {
    cv::Point2d px = camera_rig::projectPoint(camera, corner);
    outline.emplace_back(cvRound(px.x), cvRound(px.y));
  }
  std::vector<cv::Point> hull;
  cv::convexHull(outline, hull);
  cv::Mat room(view.size(), CV_8UC1, cv::Scalar(255));
  cv::fillConvexPoly(room, hull, cv::Scalar(0), cv::LINE_AA);
  cv::Mat dark(view.size(), view.type(), kDarkRoom);
  cv::Mat weight;
  room.convertTo(weight, CV_32F, 1.0 / 255);
  cv::blendLinear(dark, view, weight, 1.0f - weight, view);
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

// The empty board and its surroundings through a pinhole camera (its lens is not applied).
cv::Mat drawPinholeView(const camera_rig::CameraModel& camera, const RenderOptions& options) {
  cv::Size size(camera.width, camera.height);
  cv::Mat wall;
  cv::warpPerspective(backdropTile(options), wall, cv::Mat(wallTextureToPicture(camera)), size,
                      cv::INTER_LINEAR, cv::BORDER_WRAP);
  cv::Mat board = boardTexture(options);
  cv::Mat boardView;
  cv::warpPerspective(board, boardView, cv::Mat(boardTextureToPicture(camera, board.rows)), size,
                      cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  std::vector<cv::Mat> channels;
  cv::split(boardView, channels);
  cv::Mat alpha;
  channels[3].convertTo(alpha, CV_32F, 1.0 / 255);
  cv::Mat boardBgr;
  cv::merge(std::vector<cv::Mat>{channels[0], channels[1], channels[2]}, boardBgr);
  cv::Mat view;
  cv::blendLinear(boardBgr, wall, alpha, 1.0f - alpha, view);
  if (options.backdrop == "cabinet") drawCabinet(view, camera);
  return view;
}

// The empty view through the lens: the pinhole view is drawn on a canvas that holds every
// pinhole pixel the lens shows, then each picture pixel fetches its pinhole pixel.
cv::Mat drawEmptyView(const camera_rig::CameraModel& superCamera, const RenderOptions& options) {
  if (superCamera.lens.k1 == 0.0) return drawPinholeView(superCamera, options);
  cv::Size size(superCamera.width, superCamera.height);
  cv::Mat mapX(size, CV_32F), mapY(size, CV_32F);
  cv::Point2d low(1e9, 1e9), high(-1e9, -1e9);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      cv::Point2d pinhole(-1e6, -1e6);  // far outside the canvas: black
      if (camera_rig::undistortPixel(superCamera.lens, cv::Point2d(x, y), &pinhole)) {
        low = {std::min(low.x, pinhole.x), std::min(low.y, pinhole.y)};
        high = {std::max(high.x, pinhole.x), std::max(high.y, pinhole.y)};
      }
      mapX.at<float>(y, x) = static_cast<float>(pinhole.x);
      mapY.at<float>(y, x) = static_cast<float>(pinhole.y);
    }
  cv::Point2d origin(std::floor(low.x) - 2, std::floor(low.y) - 2);
  camera_rig::CameraModel canvas = superCamera;
  cv::Matx33d shift(1, 0, -origin.x, 0, 1, -origin.y, 0, 0, 1);
  canvas.cameraMatrix = shift * superCamera.cameraMatrix;
  canvas.homography = shift * superCamera.homography;
  canvas.width = static_cast<int>(std::ceil(high.x - origin.x)) + 3;
  canvas.height = static_cast<int>(std::ceil(high.y - origin.y)) + 3;
  canvas.lens = {};
  mapX -= origin.x;
  mapY -= origin.y;
  cv::Mat view;
  cv::remap(drawPinholeView(canvas, options), view, mapX, mapY, cv::INTER_LINEAR,
            cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return view;
}

cv::Mat vignetteGain(cv::Size size, double strength) {
  cv::Mat gain(size, CV_32FC3);
  double cx = 0.5 * (size.width - 1), cy = 0.5 * (size.height - 1);
  double maxR2 = cx * cx + cy * cy;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      float g =
          static_cast<float>(1.0 - strength * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / maxR2);
      gain.at<cv::Vec3f>(y, x) = cv::Vec3f(g, g, g);
    }
  return gain;
}

// Light falling off across the frame away from the side it comes from.
cv::Mat sideLightGain(cv::Size size, double strength, double fromDeg) {
  cv::Mat gain(size, CV_32FC3);
  double cx = 0.5 * (size.width - 1), cy = 0.5 * (size.height - 1);
  double a = fromDeg * CV_PI / 180.0, dx = std::sin(a), dy = -std::cos(a);
  double reach = std::hypot(cx, cy);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      float g = static_cast<float>(1.0 + 0.5 * strength * ((x - cx) * dx + (y - cy) * dy) / reach);
      gain.at<cv::Vec3f>(y, x) = cv::Vec3f(g, g, g);
    }
  return gain;
}

// Soft shadows: a smooth seeded field of darker patches, as many across as a few board widths.
cv::Mat shadowGain(cv::Size size, double depth, unsigned seed) {
  cv::Mat coarse(3, 4, CV_32F), field;
  cv::RNG rng(seed * 69069u + 5);
  rng.fill(coarse, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::resize(coarse, field, size, 0, 0, cv::INTER_CUBIC);
  cv::threshold(field, field, 1.0, 1.0, cv::THRESH_TRUNC);
  cv::max(field, 0.0, field);
  field = 1.0 - depth * field;
  cv::Mat gain;
  cv::merge(std::vector<cv::Mat>{field, field, field}, gain);
  return gain;
}

// Everything the light and the sensor do to brightness and colour per pixel: vignette, side
// light, shadows, exposure and white balance.
cv::Mat lightGain(cv::Size size, const RenderOptions& options, unsigned seed) {
  cv::Mat gain = vignetteGain(size, options.vignette);
  if (options.sideLight != 0.0)
    gain = gain.mul(sideLightGain(size, options.sideLight, options.lightFromDeg));
  if (options.shadow > 0.0) gain = gain.mul(shadowGain(size, options.shadow, seed));
  cv::Scalar colour(options.exposure * (1.0 - 0.2 * options.warmth), options.exposure,
                    options.exposure * (1.0 + 0.2 * options.warmth));
  if (colour != cv::Scalar(1.0, 1.0, 1.0)) cv::multiply(gain, colour, gain);
  return gain;
}

cv::Mat jpegCoded(const cv::Mat& picture, int quality) {
  std::vector<uchar> bytes;
  cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

cv::Mat gaussianNoise(cv::Size size, double sigma, unsigned seed) {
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

std::vector<std::string> numberStyles() { return {"plain", "bold", "serif", "wire"}; }

std::vector<std::string> palettes() { return {"room", "orange", "deep", "faded"}; }

std::vector<std::string> surrounds() { return {"plain", "foam", "none"}; }

std::vector<std::string> backdrops() { return {"brick", "white", "cabinet"}; }

BoardRenderer::BoardRenderer(const camera_rig::CameraModel& camera, const RenderOptions& options)
    : camera_(camera), options_(options) {
  numberFont(options.numberStyle);
  paletteColours(options.palette);
  board_model::boardDimensions(options.boardStyle);
  checkName(surrounds(), options.surround, "surround");
  checkName(backdrops(), options.backdrop, "backdrop");
  if (options.supersample < 1) throw std::invalid_argument("supersample must be at least 1");
  if (options.jpegQuality < 0 || options.jpegQuality > 100)
    throw std::invalid_argument("JPEG quality must be 0 to 100");
  emptySuper_ = drawEmptyView(camera_rig::scaledCamera(camera, options.supersample), options);
  cv::Size size(camera.width, camera.height);
  unsigned seed = cameraSeed(camera, options.seed);
  gain_ = lightGain(size, options, seed);
  noise_ = gaussianNoise(size, options.noiseSigma, seed) + cv::Scalar::all(options.blackLift);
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

cv::Mat BoardRenderer::expose(const cv::Mat& scene, const FrameMotion& motion, int frame) const {
  // A fresh picture for the moved scene: warping into a header of scene would overwrite it.
  cv::Mat moved;
  if (motion.shiftPx != cv::Point2d(0.0, 0.0) || motion.turnDeg != 0.0) {
    const cv::Point2f centre(0.5f * scene.cols, 0.5f * scene.rows);
    cv::Mat warp = cv::getRotationMatrix2D(centre, motion.turnDeg, 1.0);
    warp.at<double>(0, 2) += motion.shiftPx.x;
    warp.at<double>(1, 2) += motion.shiftPx.y;
    cv::warpAffine(scene, moved, warp, scene.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  } else {
    moved = scene;
  }
  cv::Mat light;
  moved.convertTo(light, CV_32FC3);
  if (options_.blurPx > 0) cv::GaussianBlur(light, light, cv::Size(), options_.blurPx);
  light = light.mul(gain_) + noise_;
  if (noisyFrames())
    light += gaussianNoise(light.size(), options_.frameNoiseSigma,
                           cameraSeed(camera_, options_.seed) * 2246822519u +
                               static_cast<unsigned>(frame) * 3266489917u + 1u);
  cv::Mat picture;
  light.convertTo(picture, CV_8UC3);
  return options_.jpegQuality > 0 ? jpegCoded(picture, options_.jpegQuality) : picture;
}

cv::Mat BoardRenderer::render(const std::vector<dart_model::Dart>& darts) const {
  return expose(renderScene(darts));
}

cv::Mat renderBoard(const camera_rig::CameraModel& camera, const RenderOptions& options,
                    const std::vector<dart_model::Dart>& darts) {
  return BoardRenderer(camera, options).render(darts);
}

}  // namespace board_renderer
