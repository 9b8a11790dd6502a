// The emulated PC itself, on programs of a few instructions: what it
// answers, and that it fails every run that does what the monitor must not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulated_pc.h"

namespace {

using Code = std::vector<uint8_t>;

// Small programs must not need the bound made for the monitor.
RunResult run_code(const Code& code, const Scenario& scenario = {}) {
    RunOptions options;
    options.instruction_limit = 100'000;
    return run_com(code, scenario, options);
}

Scenario on(Processor processor) {
    Scenario s;
    s.processor = processor;
    return s;
}

Scenario on_dos_1() {
    Scenario s;
    s.dos = DosVersion::dos_1;
    return s;
}

Scenario with_arrival_at_pass_1(Arrival a) {
    Scenario s;
    s.at_pass[1].arrivals = {a};
    return s;
}

Scenario with_key_once_shown(uint16_t key) {
    Scenario s;
    s.key_once_shown = true;
    s.key_once_shown_code = key;
    return s;
}

Scenario with_tail(const std::string& command_tail) {
    Scenario s;
    s.command_tail = command_tail;
    return s;
}

const Code EXIT_0 = {0xB8, 0x00, 0x4C, 0xCD, 0x21};  // mov ax,4C00h; int 21h

Code then_exit(Code code) {
    code.insert(code.end(), EXIT_0.begin(), EXIT_0.end());
    return code;
}

// The programs. The ones that exit with a value leave it in AL for 4Ch.
const Code EXIT_7 = {0xB8, 0x07, 0x4C, 0xCD, 0x21};
const Code RET = {0xC3};  // the zero word on the stack leads to the INT 20h at PSP:0
const Code HANG = {0xEB, 0xFE};
// mov ah,2; mov dl,'A'; int 21h
const Code PUT_A = then_exit({0xB4, 0x02, 0xB2, 'A', 0xCD, 0x21});
// mov ah,40h; mov bx,handle; mov cx,count; mov dx,10Dh; int 21h; then the
// byte at 10Dh ('Z') runs as pop dx.
Code write_handle(uint8_t handle, uint8_t count) {
    return then_exit({0xB4, 0x40, 0xBB, handle, 0x00, 0xB9, count, 0x00, 0xBA, 0x0D, 0x01, 0xCD, 0x21, 'Z'});
}
const Code EXIT_WITH_TAIL_LENGTH = {0xA0, 0x80, 0x00, 0xB4, 0x4C, 0xCD, 0x21};  // mov al,[80h]
// Keyboard test until a key, then read it; exit with its scan code.
const Code EXIT_WITH_SCAN_CODE = {0xB4, 0x01, 0xCD, 0x16, 0x74, 0xFA, 0xB4, 0x00,
                                  0xCD, 0x16, 0x88, 0xE0, 0xB4, 0x4C, 0xCD, 0x21};
// xor ax,ax; mov ds,ax; mov word [84h],1234h: vector 21h
const Code CHANGE_VECTOR_21 = then_exit({0x31, 0xC0, 0x8E, 0xD8, 0xC7, 0x06, 0x84, 0x00, 0x34, 0x12});
// The same, with mov bx,[84h] before and mov [84h],bx after.
const Code CHANGE_AND_RESTORE_VECTOR_21 = then_exit({0x31, 0xC0, 0x8E, 0xD8, 0x8B, 0x1E, 0x84, 0x00, 0xC7,
                                                     0x06, 0x84, 0x00, 0x34, 0x12, 0x89, 0x1E, 0x84, 0x00});
// mov ax,7202h; push ax; popf; pushf; pop ax; exit with FLAGS' high byte
const Code PUSHF_HIGH_BYTE = {0xB8, 0x02, 0x72, 0x50, 0x9D, 0x9C, 0x58, 0x88, 0xE0, 0xB4, 0x4C, 0xCD, 0x21};
const Code PUSH_IMMEDIATE = then_exit({0x6A, 0x00, 0x58});  // push 0; pop ax: from the 186 on
const Code XOR_EAX = then_exit({0x66, 0x31, 0xC0});         // from the 386 on
const Code IN_FROM_378 = {0xBA, 0x78, 0x03, 0xEC};          // mov dx,378h; in al,dx
const Code IN_FROM_3F8 = {0xBA, 0xF8, 0x03, 0xEC};
const Code IN_WORD_FROM_3FD = {0xBA, 0xFD, 0x03, 0xED};
const Code OUT_41_TO_3F8 = {0xBA, 0xF8, 0x03, 0xB0, 0x41, 0xEE};
const Code VIDEO_BIOS = {0xB4, 0x0E, 0xCD, 0x10};
const Code DOS_READ_CHARACTER = {0xB4, 0x01, 0xCD, 0x21};
const Code READ_KEY = {0xB4, 0x00, 0xCD, 0x16};
// mov ax,B800h; mov es,ax; mov byte es:[0],'A'
const Code WRITE_VIDEO_MEMORY = then_exit({0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x00, 0x00, 0x41});

struct RunsCase {
    const char* name;
    Code code;
    Scenario scenario;
    std::string stdout_bytes;
    ExitCall exit_call;
    int exit_status;
};

void PrintTo(const RunsCase& c, std::ostream* os) { *os << c.name; }

// Programs the PC runs to their end.
const std::vector<RunsCase> RUNS_CASES = {
    {"exit_with_status", EXIT_7, {}, "", ExitCall::int21_4c, 7},
    {"near_ret_ends_through_the_psp", RET, {}, "", ExitCall::int20, 0},
    {"character_output", PUT_A, {}, "A", ExitCall::int21_4c, 0},
    {"write_one_byte_to_handle_1", write_handle(1, 1), {}, "Z", ExitCall::int21_4c, 0},
    {"command_tail_in_the_psp", EXIT_WITH_TAIL_LENGTH, with_tail(" /X"), "", ExitCall::int21_4c, 3},
    {"key_once_shown_is_tested_then_read", EXIT_WITH_SCAN_CODE, with_key_once_shown(KEY_F1), "",
     ExitCall::int21_4c, 0x3B},
    {"vector_restored_before_exit", CHANGE_AND_RESTORE_VECTOR_21, {}, "", ExitCall::int21_4c, 0},
    {"pushf_on_a_386", PUSHF_HIGH_BYTE, {}, "", ExitCall::int21_4c, 0x72},
    {"pushf_on_an_8086", PUSHF_HIGH_BYTE, on(Processor::i8086), "", ExitCall::int21_4c, 0xF2},
    {"pushf_on_an_80286", PUSHF_HIGH_BYTE, on(Processor::i80286), "", ExitCall::int21_4c, 0x02},
    {"push_immediate_on_an_80286", PUSH_IMMEDIATE, on(Processor::i80286), "", ExitCall::int21_4c, 0},
};

class Runs : public testing::TestWithParam<RunsCase> {};

TEST_P(Runs, ToItsEnd) {
    const RunsCase& c = GetParam();
    RunResult r = run_code(c.code, c.scenario);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.stdout_bytes, c.stdout_bytes);
    EXPECT_EQ(r.exit_call, c.exit_call);
    EXPECT_EQ(r.exit_status, c.exit_status);
}

INSTANTIATE_TEST_SUITE_P(EmulatedPc, Runs, testing::ValuesIn(RUNS_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

struct FailsCase {
    const char* name;
    Code code;
    Scenario scenario;
    const char* failure_part;  // the run's failure must say this
};

void PrintTo(const FailsCase& c, std::ostream* os) { *os << c.name; }

const std::vector<FailsCase> FAILS_CASES = {
    {"hang", HANG, {}, "did not exit within 100000 instructions"},
    {"port_outside_the_controller", IN_FROM_378, {}, "IN from port 0378h, outside"},
    {"transmit", OUT_41_TO_3F8, {}, "transmitted: 41h written to THR"},
    {"word_access", IN_WORD_FROM_3FD, {}, "16-bit IN from port 03FDh"},
    {"rbr_read_with_nothing_received", IN_FROM_3F8, {}, "RBR (3F8h) read with no byte waiting"},
    {"video_bios_call", VIDEO_BIOS, {}, "unexpected INT 10h with AH=0Eh, at 0C41:0102"},
    {"dos_read_character", DOS_READ_CHARACTER, {}, "unexpected INT 21h AH=01h"},
    {"write_of_two_bytes", write_handle(1, 2), {}, "INT 21h AH=40h with BX=0001h CX=0002h"},
    {"write_to_standard_error", write_handle(2, 1), {}, "INT 21h AH=40h with BX=0002h CX=0001h"},
    {"key_read_without_a_key", READ_KEY, {}, "INT 16h AH=00h with no keystroke waiting"},
    {"exit_with_status_on_dos_1", EXIT_0, on_dos_1(), "INT 21h AH=4Ch on DOS 1.x"},
    {"write_to_a_handle_on_dos_1", write_handle(1, 1), on_dos_1(), "INT 21h AH=40h on DOS 1.x"},
    {"write_to_video_memory",
     WRITE_VIDEO_MEMORY,
     {},
     "1-byte write to B8000h, outside the program's segment"},
    {"vector_left_changed", CHANGE_VECTOR_21, {}, "changed interrupt vector 21h"},
    {"386_instruction_on_an_8086", XOR_EAX, on(Processor::i8086),
     "an instruction the 8086 lacks (opcode 66h)"},
    {"386_instruction_on_an_80286", XOR_EAX, on(Processor::i80286), "the 80286 lacks (opcode 66h)"},
    {"186_instruction_on_an_8086", PUSH_IMMEDIATE, on(Processor::i8086), "the 8086 lacks (opcode 6Ah)"},
    {"overlong_command_tail", EXIT_0, with_tail(std::string(127, 'x')), "command tail is longer than 126"},
};

class Fails : public testing::TestWithParam<FailsCase> {};

TEST_P(Fails, WithAMessageNamingTheFault) {
    const FailsCase& c = GetParam();
    RunResult r = run_code(c.code, c.scenario);
    EXPECT_NE(r.failure.find(c.failure_part), std::string::npos) << "failure: " << r.failure;
}

INSTANTIATE_TEST_SUITE_P(EmulatedPc, Fails, testing::ValuesIn(FAILS_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// LSR, LSR again, RBR, LSR; the four values written out with INT 21h AH=02h.
const Code READ_LSR_LSR_RBR_LSR = then_exit({
    0xBA, 0xFD, 0x03, 0xEC, 0x88, 0xC3, 0xEC, 0x88, 0xC7,  // bl, bh: LSR twice
    0xBA, 0xF8, 0x03, 0xEC, 0x88, 0xC1,                    // cl: RBR
    0xBA, 0xFD, 0x03, 0xEC, 0x88, 0xC5,                    // ch: LSR
    0xB4, 0x02, 0x88, 0xDA, 0xCD, 0x21, 0x88, 0xFA, 0xCD,
    0x21, 0x88, 0xCA, 0xCD, 0x21, 0x88, 0xEA, 0xCD, 0x21,
});

TEST(SerialControllerModel, HeadByteErrorsShowUntilAnLsrReadThenTheByteIsPopped) {
    RunResult r = run_code(READ_LSR_LSR_RBR_LSR, with_arrival_at_pass_1({0x04, 0xA5}));
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.stdout_bytes, "\x65\x61\xA5\x60");
    EXPECT_EQ(r.passes, 3u);
}

TEST(SerialControllerModel, WithoutAControllerEveryReadIsFF) {
    Scenario s = with_arrival_at_pass_1({0x04, 0xA5});
    s.controller_gone_at_pass = 1;
    RunResult r = run_code(READ_LSR_LSR_RBR_LSR, s);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.stdout_bytes, "\xFF\xFF\xFF\xFF");
}

// What start-up code must not rely on: the high halves of the 32-bit
// registers and the memory past the image.
TEST(EmulatedPc, EntryLeavesGarbageInHighHalvesAndMemory) {
    // mov eax,esp; shr eax,24; exit with AL
    RunResult esp = run_code({0x66, 0x89, 0xE0, 0x66, 0xC1, 0xE8, 0x18, 0xB4, 0x4C, 0xCD, 0x21});
    EXPECT_GE(esp.exit_status, 0x80);
    // mov ax,[8000h]; or al,ah; exit with AL, for two seeds
    const Code read_word = {0xA1, 0x00, 0x80, 0x08, 0xE0, 0xB4, 0x4C, 0xCD, 0x21};
    RunOptions options;
    RunResult one = run_com(read_word, {}, options);
    options.garbage_seed = 12345;
    RunResult other = run_com(read_word, {}, options);
    EXPECT_EQ(one.failure + other.failure, "");
    EXPECT_TRUE(one.exit_status != 0 || other.exit_status != 0);
    EXPECT_NE(one.exit_status, other.exit_status);
}

}  // namespace
