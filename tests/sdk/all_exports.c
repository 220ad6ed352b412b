/* Calls every function of velkaron.h once, so that the object file references
 * each export by the symbol the header makes the compiler use. Compiled as C
 * and as C++, for MinGW and for the MSVC target; never run. */
#include <velkaron.h>

int main(void) {
    int32_t window = 0, total = 0, taken = 0, fill = 0, writeIndex = 0, state = 0;
    int32_t status = 0, second = 0, fourth = 0, count32 = 0;
    uint32_t count = 0, carry = 0, writePointer = 0, first = 0, third = 0;
    int16_t value = 0;
    /* static: no zero-fill call, the MSVC link has no runtime library */
    static int32_t values[4];
    static VelkaronEventRecord records[2];
    VelkaronHwnd handle = 0;
    long sum = 0;

    sum += Velkaron_Init(1, &window, 4, 4, 4);
    sum += Velkaron_DioInit(2, &window, 4, 4, 4);
    sum += Velkaron_Term(1);
    sum += Velkaron_GetWinHandle(1, &handle);
    sum += Velkaron_MsgReset(1, 0);
    sum += Velkaron_GetMsgCount(1, 0, &total, records);
    sum += Velkaron_GetMsg(1, 0, 2, &taken, records);

    sum += Velkaron_CntNotifyCarryBorrow(1);
    sum += Velkaron_CntNotifyCountUp(1, 0, 1, 2);
    sum += Velkaron_CntNotifyCounterError(1);
    sum += Velkaron_CntNotifySamplingCount(1, 100);
    sum += Velkaron_CntNotifySamplingStop(1);
    sum += Velkaron_CntNotifyTimer(1, 10);
    sum += Velkaron_CntGetSamplingStatus(1, &status);
    sum += Velkaron_CntGetSamplingCount(1, &count, &carry);
    sum += Velkaron_CntGetSamplingWritePointer(1, &writePointer, &count, &carry);

    sum += Velkaron_SamplingInit(1, 2, 4, Velkaron_Overwrite);
    sum += Velkaron_SamplingTerm(1);
    sum += Velkaron_CntSamplingStart(1);
    sum += Velkaron_CntSamplingStop(1);
    sum += Velkaron_GetSamplingCount(1, &fill, &writeIndex, &total);
    sum += Velkaron_GetFifoStatus(1, &state);
    sum += Velkaron_DioGetFifoStatus(2, &state);
    sum += Velkaron_GetSamplingData(1, &count, values, Velkaron_ReadUpTo);
    sum += Velkaron_DioGetSamplingData(2, &count, values, Velkaron_ReadExact);

    sum += Velkaron_DioDmSamplingInit(2, 4, Velkaron_StopWhenFull);
    sum += Velkaron_DioDmTerm(2, Velkaron_DioTermInput | Velkaron_DioTermOutput);
    sum += Velkaron_DioDmTransferStart(2, Velkaron_DirInput);
    sum += Velkaron_DioDmTransferStop(2, Velkaron_DirInput);
    sum += Velkaron_DioDmSetStopTrigger(2, Velkaron_DirOutput, 1);
    sum += Velkaron_DioDmGeneratingInit(2, values, 4, 4, 1);
    sum += Velkaron_DioGetSampOrGenCount(2, Velkaron_DirOutput, &first, &second, &third, &fourth);
    sum += Velkaron_DioGetEdge(2, 0, 1, &value, &count32);

    return (int)(sum & 1);
}
