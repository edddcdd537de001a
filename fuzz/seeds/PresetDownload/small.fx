<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Short" pack="Deep Cuts &amp; Co">
  <Shardloom numOfMods="0"/>
</Preset>
