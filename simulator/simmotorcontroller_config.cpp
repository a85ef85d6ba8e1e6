/*
 * Handles configuration messages: reading the motor or app configuration blob (current or
 * default), writing a whole blob, temporary scaling of limits and the battery cut-off. It returns
 * true for each code it takes, so handleRequest stops there, and false otherwise, so the code
 * moves on to detection and then to the motor commands.
 */
#include "simulator/simmotorcontroller.h"

#include <cmath>

#include "simulator/simconfigstore.h"
#include "simulator/simlogging.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

bool SimMotorController::handleConfig(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    switch (code) {
    case COMM_GET_MCCONF:
    case COMM_GET_MCCONF_DEFAULT:
    case COMM_GET_APPCONF:
    case COMM_GET_APPCONF_DEFAULT: {
        // Motor configuration codes use m_mcconf and app configuration codes use m_appconf.
        SimConfigStore *store = (code == COMM_GET_MCCONF || code == COMM_GET_MCCONF_DEFAULT) ? m_mcconf : m_appconf;
        if (!store->isLoaded()) {
            return true; // a device without this configuration does not answer
        }
        // The reply is the code byte followed by the blob; the flag asks for defaults for the
        // _DEFAULT codes.
        QByteArray r(1, char(code));
        r.append(store->blob(code == COMM_GET_MCCONF_DEFAULT || code == COMM_GET_APPCONF_DEFAULT));
        reply(linkId, r);
        return true;
    }
    case COMM_SET_MCCONF:
    case COMM_SET_APPCONF:
    case COMM_SET_APPCONF_NO_STORE: {
        SimConfigStore *store = code == COMM_SET_MCCONF ? m_mcconf : m_appconf;
        req.fields.insert("blob_len", data.size());
        // The signature is read from a copy so that data stays whole for write().
        req.fields.insert("signature", QString::number(VByteArray(data).popUint32(), 16));
        // A refused or unloaded write sends no reply; the request records stored as false.
        if (!store->isLoaded() || writesRefused()) {
            req.fields.insert("stored", false);
            return true;
        }
        // A failed write also sends no reply, so the client sees no acknowledgement.
        const bool ok = store->write(data);
        req.fields.insert("stored", ok);
        if (ok) {
            reply(linkId, QByteArray(1, char(code)));
        } else {
            qCDebug(lcSim) << "Device" << canId() << "refused a configuration with another signature";
        }
        return true;
    }
    case COMM_SET_MCCONF_TEMP:
    case COMM_SET_MCCONF_TEMP_SETUP: {
        // Four flag bytes then eight floats are popped in wire order.
        const bool store = data.popInt8() != 0;
        const bool forwardCan = data.popInt8() != 0;
        const bool ack = data.popInt8() != 0;
        const bool divide = data.popInt8() != 0;
        const double currentMinScale = data.popFloat32Auto();
        const double currentMaxScale = data.popFloat32Auto();
        const double erpmMin = data.popFloat32Auto();
        const double erpmMax = data.popFloat32Auto();
        const double dutyMin = data.popFloat32Auto();
        const double dutyMax = data.popFloat32Auto();
        const double wattMin = data.popFloat32Auto();
        const double wattMax = data.popFloat32Auto();
        req.fields.insert("store", store);
        req.fields.insert("forward_can", forwardCan);
        req.fields.insert("ack", ack);
        req.fields.insert("divide_by_controllers", divide);
        req.fields.insert("current_min_scale", currentMinScale);
        req.fields.insert("current_max_scale", currentMaxScale);
        req.fields.insert("erpm_or_speed_min", erpmMin);
        req.fields.insert("erpm_or_speed_max", erpmMax);
        req.fields.insert("duty_min", dutyMin);
        req.fields.insert("duty_max", dutyMax);
        req.fields.insert("watt_min", wattMin);
        req.fields.insert("watt_max", wattMax);
        const bool finite = std::isfinite(currentMinScale) && std::isfinite(currentMaxScale) && std::isfinite(erpmMin)
                            && std::isfinite(erpmMax) && std::isfinite(dutyMin) && std::isfinite(dutyMax)
                            && std::isfinite(wattMin) && std::isfinite(wattMax);
        // A single non-finite value discards the whole message, with no state change and no reply,
        // even when ack was asked for.
        if (finite && !writesRefused()) {
            // Scales are clamped to 0..1, so 1.5 becomes 1.0 and -0.2 becomes 0.
            m_tempCurrentMinScale = qBound(0.0, currentMinScale, 1.0);
            m_tempCurrentMaxScale = qBound(0.0, currentMaxScale, 1.0);
            // The ERPM limits are only recorded; the duty and watt limits are stored unclamped.
            if (store) {
                m_mcconf->setDouble(QStringLiteral("l_current_min_scale"), m_tempCurrentMinScale);
                m_mcconf->setDouble(QStringLiteral("l_current_max_scale"), m_tempCurrentMaxScale);
                m_mcconf->setDouble(QStringLiteral("l_min_duty"), dutyMin);
                m_mcconf->setDouble(QStringLiteral("l_max_duty"), dutyMax);
                m_mcconf->setDouble(QStringLiteral("l_watt_min"), wattMin);
                m_mcconf->setDouble(QStringLiteral("l_watt_max"), wattMax);
            }
            // Without ack, an accepted change is silent.
            if (ack) {
                reply(linkId, QByteArray(1, char(code)));
            }
        }
        return true;
    }
    case COMM_SET_BATTERY_CUT: {
        // Both voltages travel scaled by 1000, so a raw 42000 becomes 42.0.
        const double start = data.popDouble32(1000.0);
        const double end = data.popDouble32(1000.0);
        const bool store = data.popInt8() != 0;
        const bool fwdCan = data.popInt8() != 0;
        req.fields.insert("start", start);
        req.fields.insert("end", end);
        req.fields.insert("store", store);
        req.fields.insert("fwd_can", fwdCan);
        // When the cut-off is accepted, the acknowledgement is sent whether or not it was stored.
        if (!writesRefused()) {
            m_batteryCutStart = start;
            m_batteryCutEnd = end;
            if (store) {
                m_mcconf->setDouble(QStringLiteral("l_battery_cut_start"), start);
                m_mcconf->setDouble(QStringLiteral("l_battery_cut_end"), end);
            }
            reply(linkId, QByteArray(1, char(COMM_SET_BATTERY_CUT)));
        }
        return true;
    }
    default:
        // False lets handleRequest offer the code to the detection handler.
        return false;
    }
}
