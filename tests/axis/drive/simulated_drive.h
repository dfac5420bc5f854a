// A CiA 402 drive for tests: the control word's commands move it through
// the profile's states; its status word carries bit 12 in OperationEnabled
// when asked to.
#pragma once

#include <cstdint>

struct SimulatedDrive {
    uint16_t state = 0;
    bool reportBit12 = false;
    uint16_t lastControl = 0;

    uint16_t StatusWord() const {
        switch (state) {
            case 1: return 0x0040;
            case 2: return 0x0021;
            case 3: return 0x0023;
            case 4: return 0x0007;
            // Bit 12 appears in this state alone; a machine that requires it would otherwise take
            // 0x0027 for switched on.
            case 5: return reportBit12 ? 0x1027 : 0x0027;
            case 6: return 0x000F;
            case 7: return 0x0008;
            default: return 0x0000;
        }
    }
    void Apply(uint16_t c) {
        // Compared with the previous word before that word is replaced on the next line; in the
        // other order no edge would ever show.
        const bool resetEdge = (c & 0x80) && !(lastControl & 0x80);
        lastControl = c;
        // The five commands exclude one another, and bit 7 set makes each of them false. Bit 4 is
        // not looked at, so 0x000F and 0x001F both enable.
        const bool disableVoltage = (c & 0x82) == 0x00;
        const bool quickStop = (c & 0x86) == 0x02;
        const bool shutdown = (c & 0x87) == 0x06;
        const bool switchOn = (c & 0x8F) == 0x07;
        const bool enableOp = (c & 0x8F) == 0x0F;
        switch (state) {
            // Leaves on the first Apply whatever the word says, as state 6 does.
            case 0: state = 1; break;
            case 1:
                if (shutdown) state = 2;
                break;
            case 2:
                // Needs bit 3 clear, so 0x000F sent too early leaves the drive in state 2.
                if (switchOn) state = 3;
                else if (disableVoltage || quickStop) state = 1;
                break;
            case 3:
                if (enableOp) state = 5;
                else if (shutdown) state = 2;
                else if (disableVoltage || quickStop) state = 1;
                break;
            case 5:
                if (switchOn) state = 3;
                else if (shutdown) state = 2;
                else if (disableVoltage) state = 1;
                else if (quickStop) state = 4;
                break;
            case 4:
                if (enableOp) state = 5;
                else if (disableVoltage) state = 1;
                break;
            case 6: state = 7; break;
            case 7:
                // Holding bit 7 high is not enough; the drive stays in fault until the bit goes
                // from 0 to 1.
                if (resetEdge) state = 1;
                break;
        }
    }
};
