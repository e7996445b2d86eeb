// Runs commands in turns and prints each one's median wall time: the timer of
// bench/scan_bench.sh, which would otherwise charge a shell's fork to every run it times.
//
//   alternate ROUNDS WARMUP < STEPS
//
// STEPS holds one command a line, its fields separated by tabs: a label, the directory to run it
// in, the program (looked up in PATH) and its arguments. A label of "-" marks a step that is run
// but not timed, to set the next one up. Every round runs every step once, in order; the first
// WARMUP rounds are not timed. Each run is spawned with posix_spawn, its standard streams on
// /dev/null, and timed from before the spawn to after wait4. A run that does not exit with status
// 0 stops the whole, with status 1.
//
// Prints one line a label, tab-separated: the label, then the p10, median and p90 wall time in
// microseconds over its timed runs.
#include "bench/support.h"

namespace {

constexpr int MaxSteps = 16;
constexpr int MaxArguments = 16;
constexpr int MaxRounds = 1000;

struct Step {
    char line[4096];  // the line, its tabs made NULs
    const char* label;
    const char* directory;
    char* argv[MaxArguments + 1];
    uint32_t wallNs[MaxRounds];
    int timed;
};

Step Steps[MaxSteps];
int StepCount = 0;

void ReadSteps() {
    char line[sizeof Steps[0].line];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        size_t length = strlen(line);
        if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
        if (length == 0) continue;
        if (StepCount == MaxSteps) bench::FailPlain("too many steps");
        Step& step = Steps[StepCount++];
        memcpy(step.line, line, length + 1);
        char* fields[MaxArguments + 2];
        int count = 0;
        for (char* field = step.line; field != nullptr && count < MaxArguments + 2;) {
            fields[count++] = field;
            field = strchr(field, '\t');
            if (field != nullptr) *field++ = '\0';
        }
        if (count < 3) bench::FailPlain("a step needs a label, a directory and a program:", line);
        step.label = fields[0];
        step.directory = fields[1];
        for (int i = 2; i < count; ++i) step.argv[i - 2] = fields[i];
        step.argv[count - 2] = nullptr;
    }
}

extern "C" char** environ;

void RunRound(bool timed, int null) {
    for (int s = 0; s < StepCount; ++s) {
        Step& step = Steps[s];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_adddup2(&actions, null, fd);
        posix_spawn_file_actions_addchdir_np(&actions, step.directory);
        bench::Outcome outcome =
            bench::SpawnTimed(step.argv[0], step.argv, environ, &actions, true);
        posix_spawn_file_actions_destroy(&actions);
        if (!bench::ExitedZero(outcome.status)) {
            bench::FailPlain("a run did not exit with status 0:", step.argv[0]);
        }
        if (timed && strcmp(step.label, "-") != 0) {
            step.wallNs[step.timed++] =
                outcome.wallNs > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(outcome.wallNs);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::ProgramName = "alternate";
    int rounds = argc == 3 ? atoi(argv[1]) : 0;
    int warmup = argc == 3 ? atoi(argv[2]) : -1;
    if (rounds < 1 || rounds > MaxRounds || warmup < 0) {
        fprintf(stderr, "usage: alternate ROUNDS(1..%d) WARMUP < STEPS\n", MaxRounds);
        return 1;
    }
    ReadSteps();
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) bench::Fail("cannot open /dev/null");
    for (int round = -warmup; round < rounds; ++round) RunRound(round >= 0, null);

    static uint32_t scratch[MaxRounds];
    for (int s = 0; s < StepCount; ++s) {
        const Step& step = Steps[s];
        if (step.timed == 0) continue;
        printf("%s\t%.0f\t%.0f\t%.0f\n", step.label,
               bench::Percentile(step.wallNs, step.timed, 10, scratch) / 1000,
               bench::Percentile(step.wallNs, step.timed, 50, scratch) / 1000,
               bench::Percentile(step.wallNs, step.timed, 90, scratch) / 1000);
    }
    return 0;
}
