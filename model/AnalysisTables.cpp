#include "model/AnalysisTables.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace PulGarConstants {

const float k_winAna[256] = {
    0.f, 1.745115e-06f, 8.911111e-06f, 2.002261e-05f, 3.465222e-05f, 5.262003e-05f,
    7.38199e-05f, 9.818625e-05f, 0.0001256806f, 0.0001562846f, 0.0001899948f, 0.0002268204f,
    0.0002667799f, 0.0003098998f, 0.0003562129f, 0.0004057568f, 0.000458573f, 0.0005147057f,
    0.0005742011f, 0.0006371061f, 0.0007034685f, 0.0007733351f, 0.0008467521f, 0.0009237643f,
    0.001004414f, 0.001088742f, 0.001176785f, 0.001268578f, 0.00136415f, 0.001463529f,
    0.001566736f, 0.001673791f, 0.001784707f, 0.001899492f, 0.002018151f, 0.002140682f,
    0.002267079f, 0.002397332f, 0.002531422f, 0.002669329f, 0.002811024f, 0.002956475f,
    0.003105644f, 0.003258487f, 0.003414954f, 0.003574992f, 0.00373854f, 0.003905534f,
    0.004075903f, 0.004249572f, 0.004426461f, 0.004606483f, 0.004789548f, 0.004975561f,
    0.005164422f, 0.005356026f, 0.005550264f, 0.005747023f, 0.005946185f, 0.006147627f,
    0.006351225f, 0.006556849f, 0.006764364f, 0.006973635f, 0.007184521f, 0.007396879f,
    0.007610561f, 0.007825419f, 0.008041301f, 0.00825805f, 0.008475512f, 0.008693526f,
    0.008911931f, 0.009130564f, 0.009349259f, 0.009567851f, 0.009786172f, 0.01000405f,
    0.01022133f, 0.01043782f, 0.01065336f, 0.01086778f, 0.01108091f, 0.01129257f,
    0.0115026f, 0.01171082f, 0.01191707f, 0.01212117f, 0.01232295f, 0.01252226f,
    0.01271892f, 0.01291277f, 0.01310365f, 0.01329139f, 0.01347584f, 0.01365685f,
    0.01383425f, 0.0140079f, 0.01417764f, 0.01434335f, 0.01450486f, 0.01466204f,
    0.01481476f, 0.01496288f, 0.01510628f, 0.01524483f, 0.01537841f, 0.0155069f,
    0.0156302f, 0.01574819f, 0.01586077f, 0.01596784f, 0.0160693f, 0.01616508f,
    0.01625508f, 0.01633922f, 0.01641743f, 0.01648965f, 0.0165558f, 0.01661583f,
    0.01666968f, 0.01671731f, 0.01675868f, 0.01679374f, 0.01682247f, 0.01684485f,
    0.01686084f, 0.01687044f, 0.01687365f, 0.01687044f, 0.01686084f, 0.01684485f,
    0.01682247f, 0.01679374f, 0.01675868f, 0.01671731f, 0.01666968f, 0.01661583f,
    0.0165558f, 0.01648965f, 0.01641743f, 0.01633922f, 0.01625508f, 0.01616508f,
    0.0160693f, 0.01596784f, 0.01586077f, 0.01574819f, 0.0156302f, 0.0155069f,
    0.01537841f, 0.01524483f, 0.01510628f, 0.01496288f, 0.01481476f, 0.01466204f,
    0.01450486f, 0.01434335f, 0.01417764f, 0.0140079f, 0.01383425f, 0.01365685f,
    0.01347584f, 0.01329139f, 0.01310365f, 0.01291277f, 0.01271892f, 0.01252226f,
    0.01232295f, 0.01212117f, 0.01191707f, 0.01171082f, 0.0115026f, 0.01129257f,
    0.01108091f, 0.01086778f, 0.01065336f, 0.01043782f, 0.01022133f, 0.01000405f,
    0.009786172f, 0.009567851f, 0.009349259f, 0.009130564f, 0.008911931f, 0.008693526f,
    0.008475512f, 0.00825805f, 0.008041301f, 0.007825419f, 0.007610561f, 0.007396879f,
    0.007184521f, 0.006973635f, 0.006764364f, 0.006556849f, 0.006351225f, 0.006147627f,
    0.005946185f, 0.005747023f, 0.005550264f, 0.005356026f, 0.005164422f, 0.004975561f,
    0.004789548f, 0.004606483f, 0.004426461f, 0.004249572f, 0.004075903f, 0.003905534f,
    0.00373854f, 0.003574992f, 0.003414954f, 0.003258487f, 0.003105644f, 0.002956475f,
    0.002811024f, 0.002669329f, 0.002531422f, 0.002397332f, 0.002267079f, 0.002140682f,
    0.002018151f, 0.001899492f, 0.001784707f, 0.001673791f, 0.001566736f, 0.001463529f,
    0.00136415f, 0.001268578f, 0.001176785f, 0.001088742f, 0.001004414f, 0.0009237643f,
    0.0008467521f, 0.0007733351f, 0.0007034685f, 0.0006371061f, 0.0005742011f, 0.0005147057f,
    0.000458573f, 0.0004057568f, 0.0003562129f, 0.0003098998f, 0.0002667799f, 0.0002268204f,
    0.0001899948f, 0.0001562846f, 0.0001256806f, 9.818625e-05f, 7.38199e-05f, 5.262003e-05f,
    3.465222e-05f, 2.002261e-05f, 8.911111e-06f, 1.745115e-06f,
};

const int k_binFilts_sizes[k_numBands] = {
    4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
};

const int k_subFilts_sizes[k_numBands] = {
    31, 30, 28, 27, 25, 24, 23, 21, 20, 19, 18, 17, 16, 15, 15, 14, 13, 12, 12, 11,
    11, 10, 10, 9, 9, 8, 8, 7, 7, 7, 6, 6, 6, 5, 5, 5, 5, 4, 4, 4,
    4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

const int k_nrgFilts_sizes[k_numBands] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 10, 9, 10, 11, 11, 12, 12, 12, 13,
    14, 15, 15, 15, 17, 18, 18, 19, 20, 21, 23, 23, 25, 26, 28, 29, 31, 32, 34, 31,
};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 44100.0;
constexpr double kBinHz = kSampleRate / 256.0;     // FFT bin spacing of the analysis frames
constexpr double kFrameRate = kSampleRate / 64.0;  // analysis frames per second
constexpr int kFirstEnergyBand = 50;
// Every band-pass over the frames passes a sinusoid at its band centre with this gain.
constexpr double kSubCentreGain = 0.73017;

// The band bell: 1 at the band centre, falling to 0 two band units away. Its copies one band
// unit apart add up to 1.63 everywhere, so the bands cover the spectrum evenly.
double bandBell(double d)
{
    d = std::fabs(d);
    if (d >= 2.0)
        return 0.0;
    const double h = 0.5 * (1.0 + std::cos(kPi * d / 2.0));
    return 0.26 * h + 0.74 * h * h;
}

// The warped band scale continued beyond both ends: k_bandHz[k] = (24 + c) r^k - c.
struct BandScale {
    double c = 228.704;
    double r = 1.0;
    BandScale() { r = std::pow((20000.0 + c) / (24.0 + c), 1.0 / 79.0); }
    double hz(double pos) const { return (24.0 + c) * std::pow(r, pos) - c; }
    double pos(double hz) const { return hz + c > 0.0 ? std::log((hz + c) / (24.0 + c)) / std::log(r) : -1e9; }
};

std::vector<float> makeBinFilts()
{
    std::vector<float> t;
    for (int b = 0; b < k_numBands; ++b) {
        const double centre = double(k_bandHz[b]) / kBinHz;
        const int start = std::max(0, int(std::floor(centre)) - 1);
        t.push_back(float(start));
        for (int i = 0; i + 1 < k_binFilts_sizes[b]; ++i)
            t.push_back(float(bandBell(double(start + i) - centre)));
    }
    return t;
}

// Response of a windowed frame to a complex tone delta bins away from an FFT bin. The window
// is symmetric about its centre, which the frames put at index 0, so it is real.
struct WindowKernel {
    static constexpr int kSteps = 128; // per bin
    static constexpr int kReach = 4;   // bins either side
    std::vector<double> table;
    WindowKernel() : table(2 * kReach * kSteps + 1)
    {
        for (size_t n = 0; n < table.size(); ++n) {
            const double delta = double(int(n) - kReach * kSteps) / kSteps;
            double acc = 0.0;
            for (int t = 0; t < 256; ++t)
                acc += double(k_winAna[t]) * std::cos(2.0 * kPi * delta * (t - 128) / 256.0);
            table[n] = acc;
        }
    }
    double operator()(double delta) const
    {
        const double x = (delta + kReach) * kSteps;
        if (x <= 0.0 || x >= double(table.size() - 1))
            return 0.0;
        const size_t i = size_t(x);
        return table[i] + (table[i + 1] - table[i]) * (x - double(i));
    }
};

// The lowest band is calibrated to anchor taps rather than designed: its passband is
// narrower than 31 frames resolve, so the design's taper alone would set its shape.
// Its taps follow h_m = h_0 * H(m) * e^(-a m^p) * e^(i phi(m)), with H a raised cosine of
// length L and phi a cubic; L, a, p and phi are fitted so the curve passes exactly through
// the anchors below (h_0, h_1, h_2 and the last tap h_30).
constexpr double kLowAnchorH0 = 0.034833;
constexpr std::complex<double> kLowAnchorH1(0.033781, 0.007609);
constexpr std::complex<double> kLowAnchorH2(0.030788, 0.014610);
constexpr std::complex<double> kLowAnchorLast(0.000075, -0.000032);
// Bands eased from the lowest band's centre gain into the design's.
constexpr int kLowBlendBands = 4;

// The lowest band's taps; gain receives their gain at the band centre.
std::vector<std::complex<double>> lowestBandTaps(int taps, double& gain)
{
    const int last = taps - 1;
    const double m1 = std::abs(kLowAnchorH1) / kLowAnchorH0;
    const double m2 = std::abs(kLowAnchorH2) / kLowAnchorH0;
    const double mLast = std::abs(kLowAnchorLast) / kLowAnchorH0;
    auto lnH = [](double m, double len) { return std::log(0.5 * (1.0 + std::cos(kPi * m / len))); };
    struct Fit {
        double a, p;
    };
    // For a given L, the exponential part takes what the raised cosine leaves at taps 1 and 2.
    auto fitFor = [&](double len) {
        const double e1 = lnH(1.0, len) - std::log(m1);
        const double e2 = lnH(2.0, len) - std::log(m2);
        return Fit{e1, std::log2(e2 / e1)};
    };
    // The remaining freedom, L, places the last tap; the miss grows with L.
    auto miss = [&](double len) {
        const Fit f = fitFor(len);
        return lnH(double(last), len) - f.a * std::pow(double(last), f.p) - std::log(mLast);
    };
    double lo = last + 0.5, hi = 4.0 * taps;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (miss(mid) < 0.0 ? lo : hi) = mid;
    }
    const double len = 0.5 * (lo + hi);
    const Fit f = fitFor(len);
    // Phase through the anchors, unwrapped along the design's advance of about 0.22 rad a tap.
    const double p1 = std::arg(kLowAnchorH1);
    const double p2 = std::arg(kLowAnchorH2);
    const double pLast = std::arg(kLowAnchorLast) + 2.0 * kPi;
    // phi(m) = w m + k m^2 + l m^3 through taps 1, 2 and the last.
    const double n = double(last);
    const double l = (pLast - n * p1 - (n * n - n) * (p2 - 2.0 * p1) / 2.0) / (n * n * n - n - 3.0 * (n * n - n));
    const double k = (p2 - 2.0 * p1) / 2.0 - 3.0 * l;
    const double w = p1 - k - l;
    std::vector<std::complex<double>> h(static_cast<size_t>(taps));
    for (int m = 0; m < taps; ++m) {
        const double x = double(m);
        const double mag = kLowAnchorH0 * std::exp(lnH(x, len) - (m > 0 ? f.a * std::pow(x, f.p) : 0.0));
        h[m] = std::polar(mag, ((l * x + k) * x + w) * x);
    }
    const double centre = 2.0 * kPi * double(k_bandHz[0]) / kFrameRate;
    gain = h[0].real();
    for (int m = 1; m < taps; ++m)
        gain += 2.0 * (h[m] * std::polar(1.0, -centre * m)).real();
    return h;
}

// From this band on the band's bins are narrower than the band, so the band-pass is reduced
// to little more than a plain gain: the side taps are scaled so h_1 stays below this, and
// h_0 restores the gain at the band centre.
constexpr int kFirstPlainGainBand = 49;
constexpr double kPlainGainMaxSideTap = 0.018;

void makeNearlyPlainGain(std::vector<std::complex<double>>& h, double centre)
{
    const double side = std::abs(h[1]);
    if (side > kPlainGainMaxSideTap)
        for (size_t m = 1; m < h.size(); ++m)
            h[m] *= kPlainGainMaxSideTap / side;
    double rest = 0.0;
    for (size_t m = 1; m < h.size(); ++m)
        rest += 2.0 * (h[m] * std::polar(1.0, -centre * double(m))).real();
    h[0] = kSubCentreGain - rest;
}

// Half of a zero-phase complex band-pass over the frame sequence. The band's bins already
// select a stretch of about one frame rate around the band centre, within which every phase
// advance per frame belongs to one frequency. Over that stretch the filter supplies what the
// bins lack: the band bell divided by the bins' own response, never more than at the centre.
// Where the bins are narrower than the band (from about band 50 on) that is a plain gain.
// The taps are its Fourier coefficients, tapered by a raised cosine and scaled to the centre gain.
std::vector<std::complex<float>> makeSubFilts()
{
    const BandScale scale;
    const WindowKernel kernel;
    constexpr int kPoints = 1024;
    std::vector<std::complex<float>> t;
    std::vector<double> resp(kPoints);
    std::vector<std::complex<double>> turn(kPoints);
    for (int n = 0; n < kPoints; ++n)
        turn[n] = std::polar(1.0, 2.0 * kPi * n / kPoints);
    double lowestGain = kSubCentreGain;
    size_t binAt = 0;
    for (int b = 0; b < k_numBands; ++b) {
        const int nBin = k_binFilts_sizes[b] - 1;
        const int binStart = int(k_binFilts[binAt]);
        const float* binW = &k_binFilts[binAt + 1];
        binAt += size_t(k_binFilts_sizes[b]);
        auto binResponse = [&](double hz) {
            double acc = 0.0;
            for (int i = 0; i < nBin; ++i)
                acc += double(binW[i]) * kernel(hz / kBinHz - double(binStart + i));
            return std::fabs(acc);
        };
        const double centreHz = double(k_bandHz[b]);
        const double centre = 2.0 * kPi * centreHz / kFrameRate;
        const double centreRatio = 1.0 / binResponse(centreHz);
        for (int n = 0; n < kPoints; ++n) {
            const double dTheta = std::remainder(2.0 * kPi * n / kPoints - centre, 2.0 * kPi);
            const double hz = centreHz + dTheta / (2.0 * kPi) * kFrameRate;
            const double bell = bandBell(scale.pos(hz) - double(b));
            const double bins = binResponse(hz);
            resp[n] = bins * centreRatio > bell ? bell / bins : centreRatio;
        }
        const int taps = k_subFilts_sizes[b];
        std::vector<std::complex<double>> h(static_cast<size_t>(taps));
        for (int m = 0; m < taps; ++m) {
            std::complex<double> acc = 0.0;
            for (int n = 0; n < kPoints; ++n)
                acc += resp[n] * turn[(size_t(n) * size_t(m)) % kPoints];
            const double taper = 0.5 * (1.0 + std::cos(kPi * m / taps));
            h[m] = acc / double(kPoints) * taper;
        }
        h[0] = h[0].real();
        double gain = h[0].real();
        for (int m = 1; m < taps; ++m)
            gain += 2.0 * (h[m] * std::polar(1.0, -centre * m)).real();
        for (int m = 0; m < taps; ++m)
            h[m] *= kSubCentreGain / gain;
        if (b == 0)
            h = lowestBandTaps(taps, lowestGain);
        else if (b < kLowBlendBands)
            for (auto& tap : h) // ease from the lowest band's gain into the design
                tap *= 1.0 + (lowestGain / kSubCentreGain - 1.0) * (1.0 - double(b) / kLowBlendBands);
        if (b >= kFirstPlainGainBand && taps > 1)
            makeNearlyPlainGain(h, centre);
        for (int m = 0; m < taps; ++m)
            t.push_back(std::complex<float>(h[m]));
    }
    return t;
}

// Share of the band-pass energy in bands 50..79, calibrated at these anchor bands (linear
// between them). Near the first energy band the band-pass still resolves the band better than
// its few power bins, so it keeps most of the estimate; from band 55 on the power bins carry it
// almost alone, the band-pass returning only as a trace towards the top band.
struct EnergyAnchor {
    int band;
    double share;
};
constexpr EnergyAnchor kEnergyAnchors[] = {{50, 0.48719}, {52, 0.91243}, {55, 0.0}, {57, 0.0}, {79, 0.00963}};
// Calibrated power-bin weights of the first energy band (its bins 19..25).
constexpr double kFirstEnergyWeights[] = {0.0, 0.0, 0.0247, 0.4631, 0.1778, 0.0017, 0.0};
// Calibrated peak of the top band's weights.
constexpr double kTopBandPeak = 0.6272;

double energyShare(int b)
{
    const EnergyAnchor* a = kEnergyAnchors;
    const size_t n = std::size(kEnergyAnchors);
    if (b <= a[0].band)
        return a[0].share;
    for (size_t i = 1; i < n; ++i)
        if (b <= a[i].band)
            return a[i - 1].share
                + (a[i].share - a[i - 1].share) * double(b - a[i - 1].band) / double(a[i].band - a[i - 1].band);
    return a[n - 1].share;
}

std::vector<float> makeNrgFilts()
{
    const BandScale scale;
    std::vector<float> t;
    size_t binAt = 0;
    for (int b = 0; b < k_numBands; ++b) {
        const int nBin = k_binFilts_sizes[b] - 1;
        const int binStart = int(k_binFilts[binAt]);
        const float* binW = &k_binFilts[binAt + 1];
        binAt += size_t(k_binFilts_sizes[b]);
        if (k_nrgFilts_sizes[b] == 0)
            continue;
        const int n = k_nrgFilts_sizes[b] - 2;
        const double centre = double(k_bandHz[b]) / kBinHz;
        const int start = std::max(0, std::min(int(std::lround(centre - (n - 1) / 2.0)), 129 - n));
        // Above the first energy band the bins are fine enough to measure a band directly from
        // the power spectrum; how much of the band-pass energy is kept is calibrated per band.
        const double c = energyShare(b);

        // Both estimates must agree on a steady sinusoid at the band centre.
        double frame[256] = {};
        for (int i = 0; i < 256; ++i)
            frame[(i + 128) % 256] = std::cos(2.0 * kPi * double(k_bandHz[b]) * i / kSampleRate) * double(k_winAna[i]);
        // Only the bins that either estimate reads.
        std::vector<std::complex<double>> X(129);
        auto dft = [&](int k) {
            for (int i = 0; i < 256; ++i)
                X[k] += frame[i] * std::polar(1.0, -2.0 * kPi * double((k * i) % 256) / 256.0);
        };
        for (int i = 0; i < nBin && binStart + i < 129; ++i)
            dft(binStart + i);
        for (int i = 0; i < n; ++i)
            if (start + i < binStart || start + i >= binStart + nBin)
                dft(start + i);
        std::complex<double> z = 0.0;
        for (int i = 0; i < nBin && binStart + i < 129; ++i)
            z += double(binW[i]) * X[binStart + i];
        const double bandPass = std::norm(z) * kSubCentreGain * kSubCentreGain;
        std::vector<double> bell(static_cast<size_t>(n));
        double power = 0.0;
        for (int i = 0; i < n; ++i) {
            bell[i] = bandBell(scale.pos(double(start + i) * kBinHz) - double(b));
            power += bell[i] * std::norm(X[start + i]);
        }
        const double norm = power > 0.0 ? bandPass / power : 0.0;
        std::vector<double> w(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            w[i] = (1.0 - c) * norm * bell[i];
        if (b == kFirstEnergyBand && size_t(n) == std::size(kFirstEnergyWeights)) {
            // The first energy band uses its calibrated weights as they stand.
            w.assign(std::begin(kFirstEnergyWeights), std::end(kFirstEnergyWeights));
        } else if (b == k_numBands - 1) {
            // The top band's bell is scaled to its calibrated peak.
            const double peak = *std::max_element(w.begin(), w.end());
            for (double& x : w)
                x *= kTopBandPeak / peak;
        }
        t.push_back(float(start));
        t.push_back(float(c));
        for (int i = 0; i < n; ++i)
            t.push_back(float(w[i]));
    }
    return t;
}

} // namespace

const std::vector<float> k_binFilts = makeBinFilts();
const std::vector<std::complex<float>> k_subFilts = makeSubFilts();
const std::vector<float> k_nrgFilts = makeNrgFilts();

} // namespace PulGarConstants
