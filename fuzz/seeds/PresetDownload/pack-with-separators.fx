<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Climb" pack="../../Settings">
  <Shardloom numOfMods="1"><Dry value="0.5"><Automator/></Dry></Shardloom>
</Preset>
