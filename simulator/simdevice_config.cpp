/*
 * Custom configurations: each definitions document that loads gets its own value store, and its
 * compressed text is kept at the same index in a parallel list, with the firmware info's count
 * kept in step. Requests name a configuration by index. The set code writes a blob into the store
 * and echoes the index, while any other code returns the current or default blob. A restart resets
 * every store.
 */
#include "simulator/simdevice.h"

#include "simulator/simconfigstore.h"
#include "simulator/simlogging.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

bool SimDevice::addCustomConfig(const QByteArray &definitionsXml)
{
    auto *store = new SimConfigStore;
    if (!store->loadDefinitions(definitionsXml)) {
        // The store is discarded, so neither list nor the announced count changes.
        qCWarning(lcSim) << "Custom configuration definitions do not load";
        delete store;
        return false;
    }
    // The device serves its definitions in the toolkit's compressed form.
    m_customConfigDefs.append(qCompress(definitionsXml));
    m_customConfigs.append(store);
    m_fw.customConfigNum = m_customConfigs.size();
    return true;
}

SimConfigStore *SimDevice::customConfig(int index) const { return m_customConfigs.value(index, nullptr); }

void SimDevice::handleCustomConfig(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    const int confInd = data.popInt8();
    req.fields.insert("conf_ind", confInd);
    SimConfigStore *store = customConfig(confInd);
    // An index that is negative or past the last configuration gets no reply at all.
    if (!store) {
        return;
    }
    if (code == COMM_CUSTOM_CONFIG_SET) {
        req.fields.insert("blob_len", data.size());
        // A refused or rejected write sends no reply; only stored values are acknowledged.
        if (writesRefused() || !store->write(data)) {
            req.fields.insert("stored", false);
            return;
        }
        req.fields.insert("stored", true);
        VByteArray r;
        r.appendUint8(COMM_CUSTOM_CONFIG_SET);
        r.appendUint8(quint8(confInd));
        reply(linkId, r);
        return;
    }
    VByteArray r;
    r.appendUint8(code);
    r.appendInt8(qint8(confInd));
    // Every code other than set ends here; only the get-default code asks the store for its
    // defaults.
    r.append(store->blob(code == COMM_CUSTOM_CONFIG_GET_DEFAULT));
    reply(linkId, r);
}

void SimDevice::restartCustomConfigs()
{
    for (SimConfigStore *store : qAsConst(m_customConfigs)) {
        store->restart();
    }
}
