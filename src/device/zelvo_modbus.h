#pragma once
// TZelvoModbus: one Zelvo gas monitor on the serial line. It keeps the last
// image of the device's first 100 holding registers, the device state decoded
// from it, and gives the texts, bits and picture indices the viewer shows.
// It owns the link to the device (a connection and a client bound to it),
// finds the serial ports, opens the link for the chosen protocol, reads the
// image or single registers, reports every finished read as a status text,
// and keeps port, address and protocol in the settings file.
// Main thread only.

#include "common/date_time.h"
#include "device/register_map.h"
#include "device/zelvo_line_settings.h"
#include "device/zelvo_types.h"
#include "modbus/client.h"
#include "modbus/component.h"
#include "modbus/connection.h"
#include "modbus/tcp_link.h"
#include "modbus/transaction.h"
#include "ports/com_port_probe.h"
#include "ports/port_identity.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

class TIniFile;

class TZelvoModbus : public rezidiz::TComponent {
public:
    using TNotifyEvent = std::function<void(TZelvoModbus* Sender)>;
    // MSG is always 0; MSGStr is the status text.
    using TOnModbusMSGEvent = std::function<void(TZelvoModbus* Sender, int32_t MSG, const std::string& MSGStr)>;
    using TOnModbusStatusEvent = std::function<void(TZelvoModbus* Sender, TModbusStatus Status)>;
    using TOnModbusOpenEvent = std::function<void(TZelvoModbus* Sender, bool IsOpen)>;

    // Probes the serial ports with Probe and selects the first one found.
    // The link stays closed.
    explicit TZelvoModbus(rezidiz::TComponent* AOwner = nullptr, TComPortProbe Probe = ProbeMachineComPorts);
    // Closes the link without raising any event of this component.
    ~TZelvoModbus() override;

    // Link commands. Errors of the link (ERezIdizError) reach the caller.

    // Sets the line for the protocol (the settings kept for it, or while none
    // are kept RTU: 9600 8N1; ASCII: 9600 7E1), the port and the server
    // address (its low byte), then opens the link. For TCP, ComPort is the
    // endpoint HOST[:PORT] and the framing is oTcpLink's; the cable test
    // opens nothing. Ends with OnRefresh unless a step failed.
    void Start(TModbusProtokoll FormatIndex, const std::string& ComPort, int32_t ServerAdr);
    // Start with the chosen protocol, the selected port and the address.
    void StartEx();
    // The last start put the link on TCP (its port is then HOST:PORT).
    bool OnTcp() const { return FOnTcp; }
    // Asks for the whole register image; the result arrives later as a
    // status text and, when it succeeded, a decode with OnRefresh. Returns
    // the transaction's ID.
    uint32_t OneShot();
    // Asks for holding register RegAdr alone; its value lands in
    // iReadRegisterValue (register 90 also sets the generation). Returns
    // the transaction's ID.
    uint32_t RegisterRead(uint16_t RegAdr);
    void Close();
    // Probes again. The list becomes what is found now, plus the port our
    // own open link holds, plus the ports named through SelectComPort while
    // they exist. The selected port stays selected by name; when it is gone
    // it stays listed as absent ("ttyUSB0 (not present)"), so that a choice
    // of the user is never replaced by one of ours.
    void RefreshComPorts();
    // Lists Path (a port the user named, which the probe may not find) and
    // selects it. It stays listed while it exists, and while it is selected.
    void SelectComPort(const std::string& Path);
    // A port the user typed in ("Other…"): selected, and kept in the
    // settings file, so that later runs list it too while it exists.
    void AddOtherPort(const std::string& Path);
    const std::vector<std::string>& OtherPorts() const { return FOtherPorts; }
    // The text of oComList[Index] in port lists: "ttyUSB0 — FTDI FT232R USB
    // UART (A10K3XYZ)", "ttyUSB0 (not present)"; "" outside the list.
    std::string ComPortCaption(int32_t Index) const;
    // What is known of oComList[Index]; a bare entry for a port set from
    // outside, an empty one outside the list.
    TSerialPortInfo ComPortInfo(int32_t Index) const;
    // The identity of the selected adapter: the one found with it, else the
    // one the settings file kept for it.
    TPortIdentity SelectedComPortIdentity() const;

    // The line settings a start of Protocol uses: those kept, or its defaults.
    TZelvoLineSettings LineSettings(TModbusProtokoll Protocol) const;
    // Keeps what the connection uses now (after the settings dialog) for the
    // protocol of its framing; later starts of that protocol use it.
    void KeepLineSettings();
    // Keeps Value as the line settings of Protocol (RTU or ASCII), e.g. from
    // the command line; later starts of that protocol use it.
    void SetLineSettings(TModbusProtokoll Protocol, const TZelvoLineSettings& Value);

    // The section "Modbus" of the settings file (port, address, protocol) and
    // the sections of the kept line settings.
    void ReadIni(const TIniFile& Ini);
    void WriteIni(TIniFile& Ini) const;

    // The outcome text of a finished transaction, with the exception's text
    // for an exception reply.
    std::string GetReplyStr(const rezidiz::TTransactionInfo& Info) const;

    // oComList[oComIndex]; empty when nothing is selected.
    std::string SelectedComPort() const;
    uint32_t ModbusAdress() const { return iModbusAdress; }
    uint16_t ReadRegister() const { return iReadRegister; }
    uint16_t ReadRegisterValue() const { return iReadRegisterValue; }

    // How ports are found; the one given to the constructor until changed.
    const TComPortProbe& ComPortProbe() const { return FComPortProbe; }
    void SetComPortProbe(TComPortProbe Value) { FComPortProbe = std::move(Value); }

    // Forgets what was read (the image, everything decoded from it and the
    // single register's value), as before the first read, then raises
    // OnRefresh: the device at another address has not been read yet.
    void ForgetReadings();
    // Sets oModbusType from the value of the generation register.
    void DetectModbusType(uint16_t Value);
    // Decodes oSensorData into the fields below (all of them only for
    // generation V6; otherwise just oModbusType), then raises OnRefresh.
    void DecodeSensorData();

    // The getters never fail: an index out of range gives 0, false, an empty
    // text or ImageNone.
    uint16_t GetRegisterData(int32_t Index) const;
    float GetmV(int32_t Index) const;
    float GetTemperatur(int32_t Index) const;
    float GetValue(int32_t Index) const;
    std::string GetmVStr(int32_t Index) const;          // "12.50 mV"
    std::string GetTemperaturStr(int32_t Index) const;  // "21.00 °C"
    std::string GetValueStr(int32_t Index) const;       // "1,234.50"
    std::string GetSensorStr(int32_t Index) const;      // state of the sensor's status flag
    int32_t GetImageIndex(int32_t Index) const;         // picture of that state
    std::string GetMasseinheitStr(int32_t Index) const;
    std::string GetGasnameStr(int32_t Index) const;
    bool GetRelaisBit(int32_t Index) const;  // relays 0..8
    bool GetTimerBit(int32_t Index) const;   // timers 0..7

    // ImageOkButton while the connection is open, ImageStop while closed.
    int32_t StatusImage() const;
    // Name of iModbusProtokoll; "???" for a value without one.
    std::string ModbusProtokoll() const;
    // Name of the protocol generation; "???" when unknown.
    std::string ModbusTyp() const;

    // The device's state. The grid and its editors read and write these
    // directly; they change otherwise only through a successful read of the
    // whole image and its decoding. Zero until the first such read.
    std::array<uint16_t, SensorRegisterCount> oSensorData{};  // register n at index n
    rezidiz::TModbusConnection* oZelvoModbusConnection = nullptr;  // owned as a component
    rezidiz::TModbusClient* oZelvoModbusClient = nullptr;          // owned, bound to the connection
    int32_t oComIndex = -1;  // into oComList; -1 for none
    std::vector<std::string> oComList;  // serial ports found, as device paths
    TModbusProtokoll iModbusProtokoll = mbpRTU;
    // How a TCP start reaches the device (its endpoint comes from the start):
    // the framing, connect timeout, keep-alive and pause between requests.
    rezidiz::TTcpLinkSettings oTcpLink;
    // The endpoint StartEx uses for TCP ("10.0.0.5", "gw.local:5020"), and
    // the last ones used, newest first.
    std::string oTcpHost;
    std::vector<std::string> oTcpHosts;
    static constexpr size_t MaxTcpHosts = 8;
    // Makes Host the chosen endpoint and the newest of the remembered ones.
    void RememberTcpHost(const std::string& Host);
    // Line settings kept per protocol, by LineSettingsIndex; none until the
    // settings file or KeepLineSettings gives them.
    std::array<std::optional<TZelvoLineSettings>, 3> oLineSettings;
    uint32_t iModbusAdress = 0;
    TModbusType oModbusType = mdtUnknow;
    uint16_t iReadRegister = 0;       // the register the user reads singly
    uint16_t iReadRegisterValue = 0;  // its value at the last read
    int32_t iSensorReadCounter = 0;
    TDateTime dtLastDataRead = 0;  // 0 when the device sent no valid date and time
    uint16_t oRelaisStatus = 0;
    uint8_t oTimerStatus = 0;  // no register of the device carries it
    int32_t iSensorDurchfluss = 0;  // flow, 0..255
    int32_t iSensorDeviceStatus = 0;  // 0..255
    std::array<uint8_t, SensorCount> oSensorMessFlag{};
    std::array<float, SensorCount> oTemperatur{};
    std::array<float, SensorCount> oValue{};
    std::array<float, SensorCount> oValueEx{};
    std::array<float, SensorCount> omV{};
    std::array<uint8_t, SensorCount> oSensorTyp{};  // no register of the device carries it
    std::array<uint8_t, SensorCount> oGas{};  // index into GasNames
    std::array<uint8_t, SensorCount> oMasseinheit{};  // index into UnitNames

    // Declared for programs that expect them; nothing raises them.
    TOnModbusStatusEvent OnModbusStatusEvent;
    TOnModbusOpenEvent OnModbusOpenEvent;
    // After every decode of the image, at the end of every Start, and after
    // the link opened or closed.
    TNotifyEvent OnRefresh;
    // With every status text.
    TOnModbusMSGEvent OnModbusMSGEvent;

protected:
    virtual void DoRefresh();
    // Shows a status text: raises OnModbusMSGEvent.
    virtual void DoModbusMSG(const std::string& Text);

    // Fills List with the ports the probe finds now.
    void ProbeComPorts(std::vector<std::string>& List) const;

    // Handlers of the connection's and the client's events.
    void ConnectionAfterOpen(rezidiz::TModbusConnection* Sender);
    void ConnectionAfterClose(rezidiz::TModbusConnection* Sender);
    void ClientHoldingRegistersRead(rezidiz::TModbusClient* Sender, const rezidiz::TTransactionInfo& Info,
                                    uint16_t StartReg, uint16_t RegCount, const rezidiz::TRegValues& RegValues);
    void ClientSingleRegisterWrite(rezidiz::TModbusClient* Sender, const rezidiz::TTransactionInfo& Info,
                                   uint16_t RegAddr, uint16_t RegValue);

private:
    static size_t LineSettingsIndex(TModbusProtokoll Protocol)
    {
        return Protocol == mbpAscii ? 1 : Protocol == mbpTCP ? 2 : 0;
    }
    bool IsDestroying() const { return ComponentState().Has(rezidiz::csDestroying); }
    // Index in oComList of the port Name, -1 when it is not listed.
    int32_t IndexOfComPort(const std::string& Name) const;
    // Rebuilds oComList from Found, the held and the named ports, keeping
    // Selected (when not empty) listed and selected.
    void SetComPorts(TSerialPortInfos Found, const std::string& Selected);

    TComPortProbe FComPortProbe;
    std::vector<std::string> FNamedPorts;  // by SelectComPort and the settings file
    std::vector<std::string> FOtherPorts;  // typed in by the user, the latest last
    TSerialPortInfos FComPorts;            // what oComList was built from, in its order
    std::string FSavedPort;                // the port the settings file names
    TPortIdentity FSavedIdentity;          // and the identity kept beside it
    bool FOnTcp = false;                   // the last start put the link on TCP
};

}  // namespace zelvo
