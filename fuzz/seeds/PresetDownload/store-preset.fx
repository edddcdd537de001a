<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Deep Cut" pack="Starter">
  <Shardloom numOfMods="6" numOfMetaMods="1" numOfMidiMods="0" prob0="0.0"
             prob1="0.0" prob2="0.0" prob3="0.0" prob4="0.0" prob5="0.0" prob6="0.0"
             prob7="0.0" prob8="0.0" prob9="0.0" prob10="0.0" prob11="0.0"
             prob12="0.0" prob13="0.0" prob14="0.0" prob15="0.0">
    <intPlugEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                    UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                    QIndex="0" pitch_QIndex="1" value="1.0">
      <Automator/>
    </intPlugEnabled>
    <Dry UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
         UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
         QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </Dry>
    <Wet UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
         UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
         QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </Wet>
    <Length UnQ_Prop_CurrentRange_min="0.015625" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.015625" UnQ_Prop_MaxRange_max="1.0"
            Beat_Prop_CurrentRange_max="1.0" units="meas" QIndex="3" pitch_QIndex="1"
            value="0.5000000596046448">
      <Automator/>
    </Length>
    <Repeats UnQ_Prop_CurrentRange_min="1.0" UnQ_Prop_CurrentRange_max="16.0"
             UnQ_Prop_MaxRange_min="1.0" UnQ_Prop_MaxRange_max="16.0" units=""
             QIndex="0" pitch_QIndex="1" value="8.0">
      <Automator/>
    </Repeats>
    <Decay UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="3.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="3.0" units="dB"
           QIndex="0" pitch_QIndex="1" value="0.2000000178813934">
      <Automator/>
    </Decay>
    <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
         UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
         units="%" QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </Pan>
    <ReverseChance UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                   UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                   QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </ReverseChance>
    <PitchChance UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                 UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                 QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </PitchChance>
    <PitchShift UnQ_Prop_CurrentRange_min="-12.0" UnQ_Prop_CurrentRange_max="12.0"
                UnQ_Prop_MaxRange_min="-12.0" UnQ_Prop_MaxRange_max="12.0" units="semis"
                QIndex="0" pitch_QIndex="4095" value="0.0">
      <Automator/>
    </PitchShift>
    <PitchRamp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
               UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
               QIndex="0" pitch_QIndex="1" value="50.0">
      <Automator/>
    </PitchRamp>
    <FilterMix UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
               UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
               QIndex="0" pitch_QIndex="1" value="100.0">
      <Automator/>
    </FilterMix>
    <FilterFreq UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
                UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
                units="Hz" QIndex="0" pitch_QIndex="1" value="1000.0">
      <Automator/>
    </FilterFreq>
    <FilterRes UnQ_Prop_CurrentRange_min="0.009999999776482582" UnQ_Prop_CurrentRange_max="10.0"
               UnQ_Prop_MaxRange_min="0.009999999776482582" UnQ_Prop_MaxRange_max="10.0"
               units="" QIndex="0" pitch_QIndex="1" value="1.00000011920929">
      <Automator/>
    </FilterRes>
    <FilterDrive UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                 UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                 QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </FilterDrive>
    <FilterSlope UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                 UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB"
                 QIndex="0" pitch_QIndex="1" value="24.0">
      <Automator/>
    </FilterSlope>
    <FilterMode UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="18.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="18.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </FilterMode>
    <FilterLFOFreq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
                   UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
                   units="Hz" QIndex="0" pitch_QIndex="1" value="0.9999999403953552">
      <Automator/>
    </FilterLFOFreq>
    <FilterLFOAmp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                  UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                  QIndex="0" pitch_QIndex="1" value="50.0">
      <Automator/>
    </FilterLFOAmp>
    <FilterLFOWarp UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
                   UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
                   units="%" QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </FilterLFOWarp>
    <FilterLFOPhase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
                    UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
                    units="&#176;" QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </FilterLFOPhase>
    <ADSRAttack UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="6000.0"
                UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="6000.0"
                units="ms" QIndex="0" pitch_QIndex="1" value="108.5463256835938">
      <Automator/>
    </ADSRAttack>
    <ADSRDecay UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="5000.0"
               UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="5000.0"
               units="ms" QIndex="0" pitch_QIndex="1" value="90.47163391113281">
      <Automator/>
    </ADSRDecay>
    <ADSRSustain UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                 UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                 QIndex="0" pitch_QIndex="1" value="50.0">
      <Automator/>
    </ADSRSustain>
    <ADSRRelease UnQ_Prop_CurrentRange_min="1.0" UnQ_Prop_CurrentRange_max="5000.0"
                 UnQ_Prop_MaxRange_min="1.0" UnQ_Prop_MaxRange_max="5000.0" units="ms"
                 QIndex="0" pitch_QIndex="1" value="500.0">
      <Automator/>
    </ADSRRelease>
    <inNode>
      <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
              UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
              QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Volume>
      <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
           units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Pan>
      <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Mute>
      <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Solo>
    </inNode>
    <outNode>
      <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
              UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
              QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Volume>
      <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
           units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Pan>
      <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Mute>
      <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Solo>
    </outNode>
    <mod0 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            units="Hz" QIndex="0" pitch_QIndex="1" value="0.9999999403953552">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             units="&#176;" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
             QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <modLinks>
        <link paramIndex="13" scalar="1.0"/>
      </modLinks>
    </mod0>
    <mod1 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            units="Hz" QIndex="0" pitch_QIndex="1" value="0.9999999403953552">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             units="&#176;" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
             QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
    </mod1>
    <mod2 modType="3" triggerLevel="0.5">
      <Attack UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="6000.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="6000.0"
              units="ms" QIndex="0" pitch_QIndex="1" value="108.5463256835938">
        <Automator/>
      </Attack>
      <Decay UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="5000.0"
             UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="5000.0"
             units="ms" QIndex="0" pitch_QIndex="1" value="90.47163391113281">
        <Automator/>
      </Decay>
      <Sustain UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
               UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
               QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Sustain>
      <Release UnQ_Prop_CurrentRange_min="1.0" UnQ_Prop_CurrentRange_max="5000.0"
               UnQ_Prop_MaxRange_min="1.0" UnQ_Prop_MaxRange_max="5000.0" units="ms"
               QIndex="0" pitch_QIndex="1" value="500.0">
        <Automator/>
      </Release>
      <AttackSlope UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
                   UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
                   units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </AttackSlope>
      <DecaySlope UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
                  UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
                  units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </DecaySlope>
      <ReleaseSlope UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
                    UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
                    units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </ReleaseSlope>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
             QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
    </mod2>
    <mod3 modType="4" autoData="0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000">
      <Steps UnQ_Prop_CurrentRange_min="4.0" UnQ_Prop_CurrentRange_max="64.0"
             UnQ_Prop_MaxRange_min="4.0" UnQ_Prop_MaxRange_max="64.0" units=""
             QIndex="0" pitch_QIndex="1" value="15.99999904632568">
        <Automator/>
      </Steps>
      <Shape UnQ_Prop_CurrentRange_min="1.0" UnQ_Prop_CurrentRange_max="4.0"
             UnQ_Prop_MaxRange_min="1.0" UnQ_Prop_MaxRange_max="4.0" units=""
             QIndex="0" pitch_QIndex="1" value="4.0">
        <Automator/>
      </Shape>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Skew>
      <Dest UnQ_Prop_CurrentRange_min="1.0" UnQ_Prop_CurrentRange_max="5.0"
            UnQ_Prop_MaxRange_min="1.0" UnQ_Prop_MaxRange_max="5.0" units=""
            QIndex="0" pitch_QIndex="1" value="5.0">
        <Automator/>
      </Dest>
      <Amt UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="100.0">
        <Automator/>
      </Amt>
      <Length UnQ_Prop_CurrentRange_min="0.125" UnQ_Prop_CurrentRange_max="8.0"
              UnQ_Prop_MaxRange_min="0.125" UnQ_Prop_MaxRange_max="8.0" units=""
              QIndex="3" pitch_QIndex="1" value="0.9999999403953552">
        <Automator/>
      </Length>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
             QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
    </mod3>
    <mod4 modType="6" triggerLevel="0.5">
      <Length UnQ_Prop_CurrentRange_min="0.125" UnQ_Prop_CurrentRange_max="8.0"
              UnQ_Prop_MaxRange_min="0.125" UnQ_Prop_MaxRange_max="8.0" units=""
              QIndex="3" pitch_QIndex="1" value="0.9999999403953552">
        <Automator/>
      </Length>
      <LoopMode UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </LoopMode>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
             QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <curve numPts="2" windowLength="1.0">
        <pt0 x="0.0" y="0.0" active="0" curve_x="0.5" curve_y="0.5" curveType="1"/>
        <pt1 x="1.0" y="1.0" active="0" curve_x="0.5" curve_y="0.5" curveType="1"/>
      </curve>
    </mod4>
    <mod5 modType="2" envRange_min="-60.0" envRange_max="0.0">
      <Attack UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="6000.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="6000.0"
              units="ms" QIndex="0" pitch_QIndex="1" value="108.5463256835938">
        <Automator/>
      </Attack>
      <Release UnQ_Prop_CurrentRange_min="1.0" UnQ_Prop_CurrentRange_max="5000.0"
               UnQ_Prop_MaxRange_min="1.0" UnQ_Prop_MaxRange_max="5000.0" units="ms"
               QIndex="0" pitch_QIndex="1" value="500.0">
        <Automator/>
      </Release>
      <AttackSlope UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
                   UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
                   units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </AttackSlope>
      <ReleaseSlope UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
                    UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
                    units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </ReleaseSlope>
      <Hold UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="100.0"
            units="ms" QIndex="0" pitch_QIndex="1" value="1.905661582946777">
        <Automator/>
      </Hold>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
             QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
    </mod5>
    <metaMod0 modType="5">
      <Meta UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Meta>
    </metaMod0>
    <Siltvane numOfMods="2" numOfMetaMods="0" numOfMidiMods="0" topology="13"
              filterType="3">
      <intPlugEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                      UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                      QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </intPlugEnabled>
      <Mix UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="100.0">
        <Automator/>
      </Mix>
      <Freq UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
            UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
            units="Hz" QIndex="0" pitch_QIndex="1" value="1000.0">
        <Automator/>
      </Freq>
      <Res UnQ_Prop_CurrentRange_min="0.009999999776482582" UnQ_Prop_CurrentRange_max="10.0"
           UnQ_Prop_MaxRange_min="0.009999999776482582" UnQ_Prop_MaxRange_max="10.0"
           units="" QIndex="0" pitch_QIndex="1" value="1.00000011920929">
        <Automator/>
      </Res>
      <Drive UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
             QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Drive>
      <Slope UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
             UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB"
             QIndex="0" pitch_QIndex="1" value="24.0">
        <Automator/>
      </Slope>
      <Mode UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="18.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="18.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Mode>
      <LFOFreq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
               UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
               units="Hz" QIndex="0" pitch_QIndex="1" value="0.9999999403953552">
        <Automator/>
      </LFOFreq>
      <LFOAmp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
              QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </LFOAmp>
      <LFOWarp UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
               UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
               units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </LFOWarp>
      <LFOPhase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
                UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
                units="&#176;" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </LFOPhase>
      <inNode>
        <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
                UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
                QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Volume>
        <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
             units="%" QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Pan>
        <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Mute>
        <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Solo>
      </inNode>
      <outNode>
        <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
                UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
                QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Volume>
        <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
             units="%" QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Pan>
        <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Mute>
        <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Solo>
      </outNode>
      <mod0 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
            phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
        <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
              units="Hz" QIndex="0" pitch_QIndex="1" value="0.9999999403953552">
          <Automator/>
        </Freq>
        <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
             QIndex="0" pitch_QIndex="1" value="50.0">
          <Automator/>
        </Amp>
        <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
              UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
              units="%" QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Skew>
        <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
               UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
               units="&#176;" QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Phase>
        <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Offset>
        <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
               UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
               QIndex="0" pitch_QIndex="1" value="1.0">
          <Automator/>
        </Range>
        <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Sync>
      </mod0>
      <mod1 modType="0"/>
    </Siltvane>
  </Shardloom>
</Preset>
