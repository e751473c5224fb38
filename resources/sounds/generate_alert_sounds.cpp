// Writes the four alert sounds of the application ("chime", "bell", "blip",
// "pulse") as 16-bit mono PCM WAV files into the folder given as the only
// argument. The sounds are synthesised, so the build needs no recordings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<double>;

// Samples wave at i / kRate seconds, starting at 0. A fraction of a sample at the end is cut off;
// 0.5 seconds give 22050 samples.
Samples render(double seconds, const std::function<double(double)> &wave)
{
    Samples out(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = wave(double(i) / kRate);
    return out;
}

// A soft start and end, so that no sound begins or ends with a click.
void fade(Samples &s, double attack = 0.004, double release = 0.02)
{
    // The defaults give ramps of 176 and 882 samples.
    const size_t a = size_t(attack * kRate), r = size_t(release * kRate);
    for (size_t i = 0; i < s.size(); ++i) {
        double g = 1.0;
        if (i < a)
            g = double(i) / a;
        // Written as a sum because s.size() - r would wrap around for a sound shorter than the
        // release. Where both ramps overlap, the lower gain wins.
        if (i + r > s.size())
            g = std::min(g, double(s.size() - i) / r);
        s[i] *= g;
    }
}

void normalise(Samples &s, double peak = 0.7)
{
    double max = 0;
    for (double v : s)
        max = std::max(max, std::abs(v));
    // Silence has no peak to scale by and stays as it is, which also avoids a division by zero.
    if (max > 0)
        for (double &v : s)
            v *= peak / max;
}

// decay is a time constant in seconds: after that time the partial has fallen to 1/e, about 37
// percent.
double partial(double t, double freq, double decay) { return std::sin(2 * kPi * freq * t) * std::exp(-t / decay); }

// Two struck notes, a fifth apart.
Samples chime()
{
    return render(1.1, [](double t) {
        double v = partial(t, 1318.5, 0.35) + 0.4 * partial(t, 2637.0, 0.18);
        // The second note runs on its own clock u, so its sines start at zero and its decay starts
        // at full strength.
        if (t > 0.16) {
            const double u = t - 0.16;
            v += partial(u, 1975.5, 0.40) + 0.3 * partial(u, 3951.1, 0.2);
        }
        return v;
    });
}

// A small bell: inharmonic partials that die away at different rates.
Samples bell()
{
    return render(1.6, [](double t) {
        const double f = 784.0;
        return partial(t, f, 0.6) + 0.6 * partial(t, f * 2.0, 0.4) + 0.45 * partial(t, f * 2.76, 0.25)
            + 0.25 * partial(t, f * 5.40, 0.12) + 0.15 * partial(t, f * 8.93, 0.06);
    });
}

// A short upward blip.
Samples blip()
{
    return render(0.16, [](double t) {
        const double f0 = 1100, f1 = 1900, d = 0.16;
        // The phase is the integral of a frequency rising linearly from f0 to f1. Multiplying the
        // momentary frequency by t instead would end the sweep at 2700 Hz, not 1900.
        const double phase = 2 * kPi * (f0 * t + (f1 - f0) * t * t / (2 * d));
        return std::sin(phase) * std::exp(-t / 0.07);
    });
}

// Three quick pulses.
Samples pulse()
{
    return render(0.5, [](double t) {
        const double period = 0.16, on = 0.085;
        const double local = std::fmod(t, period);
        // Each pulse sounds for 85 ms and rests for 75. The second test stops a fourth pulse,
        // which would otherwise start at 0.48 s, before the sound ends.
        if (local > on || t > 3 * period)
            return 0.0;
        // Half a sine: zero at both ends of the pulse and 1 in its middle, so the inner pulses
        // need no fade.
        const double env = std::sin(kPi * local / on);
        const double f = 1046.5;
        return env * (std::sin(2 * kPi * f * t) + 0.3 * std::sin(2 * kPi * 3 * f * t));
    });
}

// WAV stores the low byte first; shifting gives that order on any host, so 0x1234 is written as 34
// 12.
void put16(std::string &b, uint16_t v)
{
    b += char(v & 0xff);
    b += char(v >> 8);
}
void put32(std::string &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += char((v >> (8 * i)) & 0xff);
}

bool writeWav(const std::string &path, Samples s)
{
    // Fading comes first, so the peak is measured on what is really written. s is a copy, and the
    // caller's samples stay unchanged.
    fade(s);
    normalise(s);
    std::string data;
    data.reserve(s.size() * 2);
    for (double v : s)
        put16(data, uint16_t(int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767))));
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 make 36.
    put32(out, uint32_t(36 + data.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kRate);
    // Bytes per second, then bytes per frame and bits per sample; all three follow from 16-bit
    // mono and must change with it.
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, uint32_t(data.size()));
    out += data;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose is called first, so the file is closed even after a short write, and an error while
    // flushing counts as a failure.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char *name;
        Samples (*make)();
    } sounds[] = {{"chime", chime}, {"bell", bell}, {"blip", blip}, {"pulse", pulse}};
    // The folder must already exist, as fopen does not create it. The first failure ends the run.
    for (const auto &sound : sounds) {
        const std::string path = dir + "/" + sound.name + ".wav";
        if (!writeWav(path, sound.make())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
